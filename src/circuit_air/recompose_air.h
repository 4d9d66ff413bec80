#pragma once
// RecomposeAir: the table of one recompose op type ("recompose" or "recompose/coeff"), n
// recompositions per row.
//
// A recomposition joins the two base coefficients of an extension value v = v.c0 + v.c1 X. Lane
// l holds v.c0, v.c1 in main columns 2l, 2l + 1 and, in preprocessed columns 6l .. 6l + 5, the
// bus indices and multiplicities of the output and of the two coefficient witnesses:
// [idx_out, mult_out, idx_coeff0, mult_coeff0, idx_coeff1, mult_coeff1]. The table has no
// constraint: each lane re-reads the same two limbs in three "WitnessChecks" lookups,
// (idx_out, c0, c1), (idx_coeff0, c0, 0) and (idx_coeff1, c1, 0), which is the whole proof of the
// recomposition; a multiplicity of -1 reads a witness, R creates it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "air/symbolic_air_builder.h"
#include "circuit_air/witness_bus.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"

namespace gq::circuit_air {

class RecomposeAir {
 public:
  static constexpr std::size_t preprocessed_columns_per_lane = 6;

  // `values`: 6 per recomposition, in row order. Lanes 0 become 1, a minimum height of 0 counts
  // as 1. `coeff_variant` names the op type; the constraints never read it.
  RecomposeAir(std::vector<field::Goldilocks> values, std::size_t lanes, std::uint64_t min_trace_height,
               bool coeff_variant)
      : values_(std::move(values)),
        lanes_(lanes == 0 ? 1 : lanes),
        min_trace_height_(min_trace_height),
        coeff_variant_(coeff_variant) {}

  std::span<const field::Goldilocks> values() const { return values_; }
  std::size_t lanes() const { return lanes_; }
  std::uint64_t min_trace_height() const { return min_trace_height_; }
  bool coeff_variant() const { return coeff_variant_; }

  std::size_t width() const { return 2 * lanes_; }
  std::size_t preprocessed_width() const { return preprocessed_columns_per_lane * lanes_; }
  std::size_t num_public_values() const { return 0; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  // The values 6n per row, height max(1, next power of two of the rows and of the minimum).
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const;

  // The main trace of the recompositions' values (c0, c1 each), n per row, filled in parallel;
  // height the next power of two of the rows (at least 1). No minimum height is applied: the table
  // prover pads to the preprocessed height. n = 0 aborts.
  static field::RowMajorMatrix<field::Goldilocks> build_trace(std::span<const std::array<field::Goldilocks, 2>> values,
                                                              std::size_t lanes);

  template <class AB>
  void eval(AB& builder) const {
    const auto main = builder.main().local();
    const auto prep = builder.preprocessed().local();
    GQ_CHECK(main.size() >= width() && prep.size() >= preprocessed_width(), "index out of bounds: recompose row");
    if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) {
      using air::SymbolicExpression;
      const SymbolicExpression zero;
      for (std::size_t l = 0; l < lanes_; ++l) {
        const std::size_t p = preprocessed_columns_per_lane * l;
        const SymbolicExpression c0(main[2 * l]), c1(main[2 * l + 1]);
        const auto send = [&](std::size_t index_col, SymbolicExpression limb0, SymbolicExpression limb1) {
          builder.register_lookup(witness_bus_name,
                                  std::vector<SymbolicExpression>{SymbolicExpression(prep[index_col]),
                                                                  std::move(limb0), std::move(limb1)},
                                  SymbolicExpression(prep[index_col + 1]), witness_bus_kind);
        };
        send(p, c0, c1);
        send(p + 2, c0, zero);
        send(p + 4, c1, zero);
      }
    }
  }

 private:
  std::vector<field::Goldilocks> values_;
  std::size_t lanes_ = 1;
  std::uint64_t min_trace_height_ = 1;
  bool coeff_variant_ = false;
};

}  // namespace gq::circuit_air
