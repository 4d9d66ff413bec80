/*
 * Sizes the Tip5 table, checks its bus dimension, builds its padded preprocessed trace and
 * compiles its constraint evaluation for four builder types.
 */
#include "circuit_air/tip5_circuit_air.h"

#include <bit>
#include <numeric>

#include "circuit_air/table_height.h"
#include "circuit_air/tip5_circuit_air_impl.h"
#include "platform/check.h"
#include "stark/batch_stark_common.h"

namespace gq::circuit_air {

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

std::size_t tip5::trace_height(std::size_t permutations) {
  // The byte table's rows are added before rounding up, so they fit even with zero permutations.
  return std::bit_ceil(rows_per_permutation * permutations + byte_table_rows);
}

Tip5CircuitAir Tip5CircuitAir::from_preprocessed(std::vector<Goldilocks> values, std::uint64_t min_height,
                                                 std::size_t bus_dimension) {
  GQ_CHECK(bus_dimension == 1 || bus_dimension == 2 || bus_dimension == 5,
           "the Tip5 table exists for witness-bus dimensions 1, 2 and 5");
  return Tip5CircuitAir(std::move(values), min_height == 0 ? 1 : min_height, bus_dimension);
}

// Counts whole rows of stored values, then applies the shared rule: 5 rows with a minimum of 3
// give max(8, 4) = 8.
std::uint64_t Tip5CircuitAir::height() const { return table_height(values_.size() / tip5::preprocessed_width, min_height_); }

std::vector<std::size_t> Tip5CircuitAir::main_next_row_columns() const {
  // Lists every main column, 0 to main_width - 1, as read on the next row.
  std::vector<std::size_t> all(tip5::main_width);
  std::iota(all.begin(), all.end(), std::size_t{0});
  return all;
}

std::optional<Matrix> Tip5CircuitAir::preprocessed_trace() const {
  return stark::build_padded_preprocessed_trace(values_, tip5::preprocessed_width, min_height_);
}

// A builder type not listed here needs its own instantiation where the template body is visible,
// or its calls to eval do not link.
template void Tip5CircuitAir::eval(air::SymbolicAirBuilder&) const;
template void Tip5CircuitAir::eval(air::ProverFolder<Goldilocks>&) const;
template void Tip5CircuitAir::eval(air::ProverFolder<field::PackedGoldilocksPortable>&) const;
template void Tip5CircuitAir::eval(air::VerifierFolder&) const;

}  // namespace gq::circuit_air
