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
//
// The use/definition analysis knows only what the ops define: a circuit input has no definition.
// So an op that writes an input (checks it) looks like its definition, and an Add or Mul whose
// output is an input is not seen to solve for its b operand. On the recursion's verifier
// circuits this only decides which products fuse. Where an input is solved against
// (x0 - x1 * x2 with x0 an input), the rule gives a fused op that reads the witness its Add or
// Mul solves for before the run sets it; fusion refuses exactly those candidates (see
// `fuse_mul_add`), and the others fuse as the rule gives them.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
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
};

// Whether w has a definition at a position before i.
bool defined_before(const UseDefInfo& info, WitnessId w, std::size_t i);

UseDefInfo collect_use_def_info(const std::vector<Op>& ops);

// ---- Fusion ----

struct FusionCandidate {
  AluOp fused;
  // The position of the Mul that the fused op replaces.
  std::size_t mul_index = 0;
  WitnessId addend;
};

std::optional<FusionCandidate> try_fuse_mul_add(const UseDefInfo& info, WitnessId product, WitnessId addend,
                                                WitnessId out, std::size_t add_index);

struct FusionResult {
  std::vector<Op> ops;
  // Candidates the run-order check refused; 0 when the list is fused exactly as the rule gives it.
  std::size_t refused = 0;
};

// Candidates, pruning and acceptance as the rule gives them, then one check the rule leaves out:
// the rebuilt list is followed as the runner fills witnesses (`run_inputs`, the public and
// private input slots, hold a value from the start; an Add or Mul whose b holds none solves for
// it), and a fused op that would read a witness before it holds a value is refused: its Mul and
// Add stay. Pruning and the check repeat until no fused op is refused. A list on which the check
// never fires comes back exactly as the rule gives it.
FusionResult fuse_mul_add(UseDefInfo info, std::vector<Op> ops, std::span<const WitnessId> run_inputs);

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
