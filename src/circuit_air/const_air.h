#pragma once
// ConstAir: the constant table of a circuit run, one constant per row.
//
// Preprocessed trace, width 4: [R, bus index, value.c0, value.c1] per constant (R its read
// count, 0 on padding rows). Main trace, width 2: the constant's limbs, read by nothing. The
// table has no constraint; its whole content is one lookup sending (bus index, c0, c1) of the
// preprocessed row on "WitnessChecks" with multiplicity R, so the constants are fixed by the
// committed set-up and never by the prover.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "air/symbolic_air_builder.h"
#include "circuit_air/witness_bus.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"

namespace gq::circuit_air {

class ConstAir {
 public:
  static constexpr std::size_t main_columns = 2;
  static constexpr std::size_t preprocessed_columns = 4;

  // `entries`: 4 values per constant, in circuit order.
  ConstAir(std::vector<field::Goldilocks> entries, std::size_t constant_count, std::uint64_t min_trace_height)
      : entries_(std::move(entries)), constant_count_(constant_count), min_trace_height_(min_trace_height) {}

  std::span<const field::Goldilocks> entries() const { return entries_; }
  std::size_t constant_count() const { return constant_count_; }
  std::uint64_t min_trace_height() const { return min_trace_height_; }

  std::size_t width() const { return main_columns; }
  std::size_t preprocessed_width() const { return preprocessed_columns; }
  std::size_t num_public_values() const { return 0; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const;

  // The main trace: one row per constant (the run's constant values, in circuit order), height
  // max(1, next power of two of the count and of the minimum). `index_count` is the length of the
  // run's index column, which must equal the value count.
  static field::RowMajorMatrix<field::Goldilocks> build_trace(std::span<const field::BinomialExtension> values,
                                                              std::size_t index_count,
                                                              std::uint64_t min_trace_height);

  template <class AB>
  void eval(AB& builder) const {
    const auto prep = builder.preprocessed();
    const auto local = prep.local();
    GQ_CHECK(local.size() >= preprocessed_columns, "index out of bounds: CONST preprocessed row");
    if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) {
      using air::SymbolicExpression;
      builder.register_lookup(
          witness_bus_name,
          std::vector<SymbolicExpression>{SymbolicExpression(local[1]), SymbolicExpression(local[2]),
                                          SymbolicExpression(local[3])},
          SymbolicExpression(local[0]), witness_bus_kind);
    }
  }

 private:
  std::vector<field::Goldilocks> entries_;
  std::size_t constant_count_ = 0;
  std::uint64_t min_trace_height_ = 1;
};

}  // namespace gq::circuit_air
