#pragma once
// Op: one lowered operation of a circuit. A built circuit is a list of them, executed in order
// over numbered witness slots.
//
//   ConstOp          out := value
//   PublicOp         out holds public input `index` (written by the runner's input setter)
//   AluOp            one relation of `AluOpKind` over a, b, c, out (below)
//   UnconstrainedOp  a hint: its filler writes the outputs from the inputs, unconstrained
//   NonPrimitiveOp   an operation run by its executor (Tip5 permutation, recompose)
// Private inputs have no op: the runner writes their slots from the private input rows.
//
// ALU relations (c only for BoolCheck, MulAdd and HornerAcc; intermediate_out only for
// HornerAcc, where it is the accumulator, and for a MulAdd made by fusion, where it is the
// witness of a * b):
//   0 Add        out = a + b
//   1 Mul        out = a * b
//   2 BoolCheck  a is 0 or 1 and out = a; b is the zero constant's witness and c = a
//   3 MulAdd     out = a * b + c
//   4 HornerAcc  out = intermediate_out * b + c - a
// Lowering writes a subtraction and a division as the inverse Add and Mul with the unknown in
// operand b; the runner solves for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "circuit/ids.h"
#include "circuit/non_primitive_executor.h"
#include "circuit/witness_hint_filler.h"

namespace gq::circuit {

enum class AluOpKind : std::uint8_t { Add = 0, Mul = 1, BoolCheck = 2, MulAdd = 3, HornerAcc = 4 };

std::string_view alu_kind_name(AluOpKind kind);

struct ConstOp {
  ExtField value;
  WitnessId out;
};

struct PublicOp {
  std::uint64_t index = 0;
  WitnessId out;
};

struct AluOp {
  AluOpKind kind = AluOpKind::Add;
  WitnessId a, b;
  std::optional<WitnessId> c;
  WitnessId out;
  std::optional<WitnessId> intermediate_out;

  friend bool operator==(const AluOp&, const AluOp&) = default;
};

struct UnconstrainedOp {
  std::vector<WitnessId> inputs;
  std::vector<WitnessId> outputs;
  std::unique_ptr<WitnessHintFiller> filler;

  UnconstrainedOp(std::vector<WitnessId> in, std::vector<WitnessId> out, std::unique_ptr<WitnessHintFiller> f)
      : inputs(std::move(in)), outputs(std::move(out)), filler(std::move(f)) {}
  UnconstrainedOp(const UnconstrainedOp& other)
      : inputs(other.inputs), outputs(other.outputs), filler(other.filler->clone_box()) {}
  UnconstrainedOp(UnconstrainedOp&&) noexcept = default;
  UnconstrainedOp& operator=(const UnconstrainedOp& other) {
    UnconstrainedOp copy(other);
    return *this = std::move(copy);
  }
  UnconstrainedOp& operator=(UnconstrainedOp&&) noexcept = default;
};

struct NonPrimitiveOp {
  WitnessGroups inputs;
  WitnessGroups outputs;
  std::unique_ptr<NonPrimitiveExecutor> executor;
  NonPrimitiveOpId op_id;

  NonPrimitiveOp(WitnessGroups in, WitnessGroups out, std::unique_ptr<NonPrimitiveExecutor> e,
                 NonPrimitiveOpId id)
      : inputs(std::move(in)), outputs(std::move(out)), executor(std::move(e)), op_id(id) {}
  NonPrimitiveOp(const NonPrimitiveOp& other)
      : inputs(other.inputs),
        outputs(other.outputs),
        executor(other.executor->boxed_clone()),
        op_id(other.op_id) {}
  NonPrimitiveOp(NonPrimitiveOp&&) noexcept = default;
  NonPrimitiveOp& operator=(const NonPrimitiveOp& other) {
    NonPrimitiveOp copy(other);
    return *this = std::move(copy);
  }
  NonPrimitiveOp& operator=(NonPrimitiveOp&&) noexcept = default;
};

using Op = std::variant<ConstOp, PublicOp, AluOp, UnconstrainedOp, NonPrimitiveOp>;

// A one-line rendering for logs and tests, with witnesses as w<n>:
//   "w3 = const [5, 0]", "w4 = public 0", "add a=w1 b=w2 out=w3",
//   "muladd a=w1 b=w2 c=w3 out=w5 mid=w4", "hint <filler> [w1] -> [w2, w3]",
//   "npo <op type> id0 [[w1], []] -> [[w2]]".
std::string op_summary(const Op& op);

}  // namespace gq::circuit
