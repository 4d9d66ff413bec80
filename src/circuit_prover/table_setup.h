#pragma once
// The set-up of a circuit's tables: from a built circuit and a packing, the table AIRs (constant,
// public, ALU, then the non-primitive tables), their log2 heights and their preprocessed entries,
// all fixed before any witness value exists. Both recursion layers and every standalone circuit
// proof start here; the batch STARK's common data is then built over these AIRs.
//
// Entries (witness words w are bus indices, 2 x the witness index; r(w) its read count, 0 past
// the counts; p - 1 stands for -1):
//   constant  [r(w), w, c0, c1] per constant, in circuit order
//   public    [r(w), w] per public input, r 0 when a constant or an earlier public input has w
//   ALU       13 per operation: p - 1, the four selectors, the bus indices of a, b, c, out,
//             mult_b (r(b) when the op creates b, else p - 1), mult_out (likewise), the factors of
//             a and c (1 read, -r created, 0 none); one zero record without ALU operations
// The non-primitive preprocessors run first (Tip5, then recompose, which may add reads).

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "circuit/circuit.h"
#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit_air/alu_schedule.h"
#include "circuit_air/circuit_table_air.h"
#include "circuit_prover/npo_table_prover.h"
#include "proof_codec/table_packing.h"

namespace gq::circuit_prover {

// The non-primitive plug-ins of a layer: preprocessors in the order they run, AIR builders in
// table order.
struct NpoPlugins {
  std::vector<std::shared_ptr<const NpoPreprocessor>> preprocessors;
  std::vector<std::shared_ptr<const NpoAirBuilder>> air_builders;
};

// The Tip5 and recompose plug-ins of both recursion layers, recompose with `recompose_lanes`.
NpoPlugins circuit_table_plugins(std::size_t recompose_lanes);

// Registers the circuit tables' op types with a builder before any non-primitive operation is
// added: the Tip5 permutation "goldilocks_w16_r5", then "recompose" and "recompose/coeff" (which
// also switches the builder's recompositions to them).
void register_circuit_tables(circuit::CircuitBuilder& builder);

struct TableSetup {
  // In table order; log_heights[i] is the height of table i.
  std::vector<circuit_air::CircuitTableAir> airs;
  std::vector<std::size_t> log_heights;
  // Constant, public and ALU entries.
  std::array<std::vector<field::Goldilocks>, 3> primitive_values;
  NpoValueMap npo_values;
  // The ALU schedule the AIR was built with.
  std::optional<circuit_air::AluSchedule> alu_schedule;
};

// Runs the circuit's table preprocessing and builds its table set-up with `packing`. Fails with
// the preprocessing's or a preprocessor's `CircuitError` (`InvalidPreprocessedValues` for a value
// that is not a base value or a constant list that disagrees with the circuit's constants).
[[nodiscard]] std::expected<TableSetup, circuit::CircuitError> get_airs_and_degrees(
    const circuit::Circuit& circuit, const proof_codec::TablePacking& packing, const NpoPlugins& plugins);

}  // namespace gq::circuit_prover
