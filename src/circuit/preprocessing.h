#pragma once
// Table preprocessing: the fixed (preprocessed) values of every table of a built circuit, which
// depend on the circuit alone, not on a run.
//
// One walk over the ops decides, for every witness an op touches, whether the op introduces it
// on the witness bus (its Const or Public op, the first ALU row that produces or claims it, the
// first non-primitive op that outputs it) or reads it from there, and counts the reads. A
// witness w is written as its index value, the base element 2w.
//
// ALU rows hold twelve values: four kind selectors (Add 1000, Mul 0000, BoolCheck 0100,
// MulAdd 0010, HornerAcc 0001), the index values of a, b, c (0 when absent) and out, and the
// modes of a, b, c and out. Modes of a and c: 1 read, 2 introduce (claim a private input or hint
// output), 0 neither; of b and out: 0 read, 1 introduce. The operands are settled in the order
// a, b, c, so a witness that an earlier operand of the row introduces is read by a later one.
//
// Under the `Hardened` profile every exposed output of a Tip5 operation is introduced (not only
// the first `rate`), and the Tip5 preprocessing of a normal-mode operation reads witness 0 as
// its Merkle bit, so the bus pins that bit to zero.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/errors.h"
#include "circuit/ids.h"

namespace gq::circuit {

struct TablePreprocessing {
  static constexpr std::size_t const_table = 0;
  static constexpr std::size_t public_table = 1;
  static constexpr std::size_t alu_table = 2;
  static constexpr std::size_t alu_row_width = 12;

  // CONST, PUBLIC and ALU values, in this order.
  std::array<std::vector<ExtField>, 3> primitive_values;
  // Per witness, its reads on the bus; at least `witness_count` entries.
  std::vector<std::uint32_t> read_counts;
  // Per op type, the values its executors pushed, in op order.
  std::map<NpoTypeId, std::vector<ExtField>> npo_values;
  // Per op type, true at a witness that an op of that type outputs although it was already
  // introduced (so the op reads it).
  std::map<NpoTypeId, std::vector<bool>> npo_reused_outputs;
  // Outputs of hint ops that no Const or Public op writes.
  std::set<WitnessId> hint_outputs;
  // Witnesses a non-primitive op's preprocessing put on the bus itself: the hint limbs whose first
  // recompose row creates them. A hint output that another op introduced first is only read there.
  std::set<WitnessId> npo_introduced;
};

// The base element 2w.
inline ExtField witness_index_value(WitnessId w) {
  return base_value(2 * static_cast<std::uint64_t>(w.value));
}

// Walks the circuit once; follows `circuit.profile`. Fails with a non-primitive op's
// preprocessing error, or with `UnclaimedPrivateInput` for the first private input that no row
// introduced.
[[nodiscard]] std::expected<TablePreprocessing, CircuitError> collect_table_preprocessing(
    const Circuit& circuit);

}  // namespace gq::circuit
