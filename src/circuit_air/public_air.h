#pragma once
// WitnessSendAir: the public table of a circuit run, L public inputs per row.
//
// Public input i sits in row i / L, lane i mod L. Main columns 2l, 2l + 1 hold its limbs;
// preprocessed columns 2l, 2l + 1 hold [R, bus index] (R its read count, 0 on padding lanes and
// on a repeated witness). Every lane sends (bus index, c0, c1) on "WitnessChecks" with
// multiplicity R, and the first `binding_lanes` lanes of row 0 equal the proof instance's public
// values (2 per lane, c0 then c1): the constraints first_row * (main - public), lane by lane,
// limb 0 first. L lookups and 2B constraints.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "air/symbolic_air_builder.h"
#include "circuit_air/witness_bus.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"

namespace gq::circuit_air {

class WitnessSendAir {
 public:
  // `entries`: 2 values per public input, in input order. L = 0 aborts with "lane count must be
  // non-zero".
  WitnessSendAir(std::vector<field::Goldilocks> entries, std::size_t public_count, std::size_t lanes,
                 std::uint64_t min_trace_height);

  // Sets B; B > L aborts with "public binding lanes cannot exceed packed public lanes".
  WitnessSendAir& with_binding_lanes(std::size_t binding_lanes);

  std::span<const field::Goldilocks> entries() const { return entries_; }
  std::size_t public_count() const { return public_count_; }
  std::size_t lanes() const { return lanes_; }
  std::size_t binding_lanes() const { return binding_lanes_; }
  std::uint64_t min_trace_height() const { return min_trace_height_; }

  std::size_t width() const { return 2 * lanes_; }
  std::size_t preprocessed_width() const { return 2 * lanes_; }
  std::size_t num_public_values() const { return 2 * binding_lanes_; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const;

  // The main trace of the run's public values (in input order): ceil(count / L) rows, zero past
  // the last input, height max(1, next power of two of the rows and of the minimum).
  // `index_count` must equal the value count; L = 0 aborts.
  static field::RowMajorMatrix<field::Goldilocks> build_trace(std::span<const field::BinomialExtension> values,
                                                              std::size_t index_count, std::size_t lanes,
                                                              std::uint64_t min_trace_height);

  template <class AB>
  void eval(AB& builder) const {
    using Expr = typename AB::Expr;
    const auto main = builder.main().local();
    const auto prep = builder.preprocessed().local();
    const auto pv = builder.public_values();
    GQ_CHECK(main.size() >= 2 * lanes_ && prep.size() >= 2 * lanes_, "index out of bounds: PUBLIC row");
    GQ_CHECK(pv.size() >= 2 * binding_lanes_, "index out of bounds: PUBLIC public values");
    for (std::size_t l = 0; l < lanes_; ++l) {
      if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) {
        using air::SymbolicExpression;
        builder.register_lookup(
            witness_bus_name,
            std::vector<SymbolicExpression>{SymbolicExpression(prep[2 * l + 1]), SymbolicExpression(main[2 * l]),
                                            SymbolicExpression(main[2 * l + 1])},
            SymbolicExpression(prep[2 * l]), witness_bus_kind);
      }
      if (l < binding_lanes_) {
        builder.when_first_row().assert_eq(Expr(main[2 * l]), Expr(pv[2 * l]));
        builder.when_first_row().assert_eq(Expr(main[2 * l + 1]), Expr(pv[2 * l + 1]));
      }
    }
  }

 private:
  std::vector<field::Goldilocks> entries_;
  std::size_t public_count_ = 0;
  std::size_t lanes_ = 1;
  std::uint64_t min_trace_height_ = 1;
  std::size_t binding_lanes_ = 0;
};

}  // namespace gq::circuit_air
