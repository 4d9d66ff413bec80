#pragma once
// The build passes that run on a lowered op list: deduplication of ALU ops with witness
// aliases, then the use/definition analysis and the multiply-add fusion, and last the repair of
// Horner chains that sharing broke.
//
// Deduplication keeps the first of two ALU ops with the same key (kind and operand witnesses,
// taken at their alias roots; Add and Mul operands unordered) and makes the later op's output
// an alias of the kept op's output. Fusion replaces a Mul whose product only one Add reads with
// one MulAdd at the Mul's position and drops the Add, provided everything the MulAdd reads is
// defined before the Mul. Neither pass fails; both are deterministic.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/op.h"

namespace gq::circuit {

// ---- Deduplication ----

// An ALU op's identity: operands at their roots; Add and Mul store (smaller, larger); c is 0 when
// not part of the key; the intermediate witness only for HornerAcc (its accumulator input).
struct AluKey {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  AluOpKind kind = AluOpKind::Add;
  bool has_intermediate = false;
  std::uint32_t intermediate = 0;
  friend bool operator==(const AluKey&, const AluKey&) = default;
};

struct AluKeyHash {
  std::size_t operator()(const AluKey& k) const noexcept;
};

using AluDedupTable = std::unordered_map<AluKey, WitnessId, AluKeyHash>;

// Replaces every witness the op reads by the end of its alias chain (ALU a, b, c, and the
// accumulator of HornerAcc; hint inputs; non-primitive input groups). Outputs stay.
void rewrite_op_witness_ids(Op& op, const WitnessAliases& aliases);

AluKey alu_key(const AluOp& op, const WitnessAliases& aliases);

// Returns the surviving ops in their order; fills `aliases` (removed output -> kept output).
std::vector<Op> deduplicate_alu_ops(std::vector<Op> ops, WitnessAliases& aliases, AluDedupTable& table);

// ---- Use/definition analysis ----

struct WitnessDef {
  enum class Kind : std::uint8_t { Constant, Product, Other };
  Kind kind = Kind::Other;
  // The position of the defining op in the analysed list.
  std::size_t op_index = 0;
  // Constant: the value. Product: the Mul's a and b.
  ExtField value;
  WitnessId a, b;
};

struct UseDefInfo {
  // Reads as an ALU operand (a, b, c) or a non-primitive input.
  std::unordered_map<WitnessId, std::uint64_t> use_counts;
  std::unordered_map<WitnessId, WitnessDef> defs;
  // For a witness that an Add or Mul solves for, that op's position.
  std::unordered_map<WitnessId, std::size_t> solved_backward;
  // The private input slots: the runner writes them before the first op, so they hold a value
  // before every op whatever `defs` says.
  std::unordered_set<WitnessId> run_inputs;
};

// Whether w holds a value before the op at position i: a private input, or defined earlier.
bool defined_before(const UseDefInfo& info, WitnessId w, std::size_t i);

// `private_input_rows` are the circuit's private input slots. Without them, an Add or Mul whose
// output is a private input (a subtraction or division of an opened value) would not be seen to
// solve backward, and fusion would turn it into a forward MulAdd reading the unknown it should
// solve for.
UseDefInfo collect_use_def_info(const std::vector<Op>& ops,
                                std::span<const WitnessId> private_input_rows = {});

// ---- Fusion ----

struct FusionCandidate {
  AluOp fused;
  // The position of the Mul that the fused op replaces.
  std::size_t mul_index = 0;
  WitnessId addend;
};

std::optional<FusionCandidate> try_fuse_mul_add(const UseDefInfo& info, WitnessId product, WitnessId addend,
                                                WitnessId out, std::size_t add_index);

std::vector<Op> fuse_mul_add(UseDefInfo info, std::vector<Op> ops);

// ---- Horner chains ----

// The ALU table does not read a HornerAcc step's accumulator: it takes the output of the step
// just before it, or zero when the op before it is not a HornerAcc. So in op order every HornerAcc
// must either continue the step before it or, after another kind of op, start from the zero
// constant. Shared steps (the builder's cache and deduplication merge a step that two chains
// have in common) and chains built interleaved break that. For each step that does not continue
// its chain and whose accumulator is the end of a chain traced back through HornerAcc steps to
// zero, this pass inserts before it fresh copies of that chain's steps (new output witnesses;
// after an `Add` of zero and zero when the op before is a HornerAcc) and lets the step continue
// the last copy. A step whose accumulator is neither zero nor traced to a chain becomes a MulAdd
// acc * alpha + p_at_z into a fresh witness t and an Add p_at_x + out = t that solves for out.
// Witnesses are taken from `witness_count`. A list that needs no change comes back unchanged.
std::vector<Op> keep_horner_chains_contiguous(std::vector<Op> ops, std::uint32_t& witness_count);

}  // namespace gq::circuit
