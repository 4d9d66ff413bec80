#pragma once
// Tip5CircuitAir: the table that proves every Tip5 permutation of a circuit run (configuration
// "goldilocks_w16_r5"; layout in tip5_columns.h).
//
// Over each permutation's five round rows the 78 constraints force out = one Tip5 round of
// state_in (split-and-lookup on lanes 0-3 with a canonical byte decomposition, x^7 on lanes 4-15,
// the circulant MDS matrix, the round's constants), chain the rounds, pin round 0 to `in` and
// carry `in` to the last row, and make the Merkle-path bit boolean where the bus supplies it; the
// largest degree is 8. Its 66 interactions are the S-box lookup "tip5_l" (each of the 32 bytes of
// a round row against the table's own byte rows) and the witness bus "WitnessChecks" on each
// permutation's last row: the Merkle bit and the input lanes (halves 0-4 and 5-9 exchanged when
// the bit is 1) received where their control column is set, the output lanes sent with their
// preprocessed multiplicity. Nothing links one permutation to the next: chained lanes are bound
// only where the bus binds them.
//
// D, the witness-bus dimension (1, 2 or 5), sets the tuple width (slot index, value, D - 1 zeros);
// the constraints do not depend on it. The object holds only the preprocessed values and the
// minimum height, and is immutable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "air/lane_types.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "circuit_air/tip5_columns.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::circuit_air {

inline constexpr std::string_view tip5_lookup_bus_name = "tip5_l";

class Tip5CircuitAir {
 public:
  // `values`: the preprocessed trace row by row, 75 per row. A minimum height of 0 is taken as 1.
  // D other than 1, 2 or 5 aborts.
  static Tip5CircuitAir from_preprocessed(std::vector<field::Goldilocks> values, std::uint64_t min_height,
                                          std::size_t bus_dimension = 2);

  std::span<const field::Goldilocks> preprocessed_values() const { return values_; }
  std::uint64_t min_height() const { return min_height_; }
  std::size_t bus_dimension() const { return bus_dimension_; }
  // The preprocessed trace's height: the rows rounded up to a power of two (1 below 2 rows),
  // raised to the next power of two of the minimum height.
  std::uint64_t height() const;

  std::size_t width() const { return tip5::main_width; }
  std::size_t preprocessed_width() const { return tip5::preprocessed_width; }
  std::size_t num_public_values() const { return 0; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  // All 118 columns.
  std::vector<std::size_t> main_next_row_columns() const;
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const;

  template <class AB>
  void eval(AB& builder) const;

 private:
  Tip5CircuitAir(std::vector<field::Goldilocks> values, std::uint64_t min_height, std::size_t bus_dimension)
      : values_(std::move(values)), min_height_(min_height), bus_dimension_(bus_dimension) {}

  std::vector<field::Goldilocks> values_;
  std::uint64_t min_height_ = 1;
  std::size_t bus_dimension_ = 2;
};

extern template void Tip5CircuitAir::eval(air::SymbolicAirBuilder&) const;
extern template void Tip5CircuitAir::eval(air::ProverFolder<field::Goldilocks>&) const;
extern template void Tip5CircuitAir::eval(air::ProverFolder<field::PackedGoldilocksPortable>&) const;
// The wide evaluations compile in tip5_circuit_air_avx2.cpp and tip5_circuit_air_avx512.cpp.
extern template void Tip5CircuitAir::eval(air::ProverFolder<field::PackedGoldilocksAvx2>&) const;
extern template void Tip5CircuitAir::eval(air::ProverFolder<field::PackedGoldilocksAvx512>&) const;
extern template void Tip5CircuitAir::eval(air::VerifierFolder&) const;

}  // namespace gq::circuit_air
