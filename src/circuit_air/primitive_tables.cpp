// The trace builders of the constant and public tables.

#include "circuit_air/const_air.h"
#include "circuit_air/public_air.h"
#include "circuit_air/table_height.h"
#include "platform/log.h"
#include "stark/batch_stark_common.h"

namespace gq::circuit_air {

using field::BinomialExtension;
using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

std::optional<Matrix> ConstAir::preprocessed_trace() const {
  return stark::build_padded_preprocessed_trace(entries_, preprocessed_columns, min_trace_height_);
}

Matrix ConstAir::build_trace(std::span<const BinomialExtension> values, std::size_t index_count,
                             std::uint64_t min_trace_height) {
  GQ_SPAN(Info, "qn_circuit_prover::air::const_air", "ConstAir::build_trace");
  GQ_CHECK(values.size() == index_count, "ConstTrace column length mismatch: values vs indices");
  // Five constants with a minimum of 3 give max(8, 4) = 8 rows, and rows 5 to 7 stay zero. No
  // constants still give at least one row.
  Matrix out = Matrix::zeros(table_height(values.size(), min_trace_height), main_columns);
  for (std::size_t r = 0; r < values.size(); ++r) {
    out.get(r, 0) = values[r].c0;
    out.get(r, 1) = values[r].c1;
  }
  return out;
}

WitnessSendAir::WitnessSendAir(std::vector<Goldilocks> entries, std::size_t public_count, std::size_t lanes,
                               std::uint64_t min_trace_height)
    : entries_(std::move(entries)), public_count_(public_count), lanes_(lanes), min_trace_height_(min_trace_height) {
  GQ_CHECK(lanes != 0, "lane count must be non-zero");
}

WitnessSendAir& WitnessSendAir::with_binding_lanes(std::size_t binding_lanes) {
  // eval binds inside its loop over the lanes, so a larger count would ask for public values that
  // no lane constrains.
  GQ_CHECK(binding_lanes <= lanes_, "public binding lanes cannot exceed packed public lanes");
  binding_lanes_ = binding_lanes;
  return *this;
}

std::optional<Matrix> WitnessSendAir::preprocessed_trace() const {
  return stark::build_padded_preprocessed_trace(entries_, 2 * lanes_, min_trace_height_);
}

Matrix WitnessSendAir::build_trace(std::span<const BinomialExtension> values, std::size_t index_count,
                                   std::size_t lanes, std::uint64_t min_trace_height) {
  GQ_SPAN(Info, "qn_circuit_prover::air::public_air", "WitnessSendAir::build_trace");
  GQ_CHECK(values.size() == index_count, "PublicTrace column length mismatch");
  // Must come before the division below; this static builder takes its own lane count and does not
  // pass through the constructor's check.
  GQ_CHECK(lanes != 0, "attempt to divide by zero");
  // Rounds up: 5 inputs on 2 lanes take (5 + 1) / 2 = 3 rows, which a minimum of 1 pads to 4.
  const std::size_t rows = (values.size() + lanes - 1) / lanes;
  Matrix out = Matrix::zeros(table_height(rows, min_trace_height), 2 * lanes);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // With 5 inputs on 2 lanes, input 3 goes to row 1, columns 2 and 3; input 4 goes to row 2,
    // columns 0 and 1, and lane 1 of that row stays zero.
    out.get(i / lanes, 2 * (i % lanes)) = values[i].c0;
    out.get(i / lanes, 2 * (i % lanes) + 1) = values[i].c1;
  }
  return out;
}

}  // namespace gq::circuit_air
