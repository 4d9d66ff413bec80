/*
 * Builds the two traces of the recompose table: the preprocessed one by padding the stored values,
 * the main one by copying limb pairs into zeroed rows in parallel.
 */
#include "circuit_air/recompose_air.h"

#include <bit>

#include "platform/log.h"
#include "platform/pool.h"
#include "stark/batch_stark_common.h"

namespace gq::circuit_air {

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

std::optional<Matrix> RecomposeAir::preprocessed_trace() const {
  return stark::build_padded_preprocessed_trace(values_, preprocessed_width(), min_trace_height_);
}

Matrix RecomposeAir::build_trace(std::span<const std::array<Goldilocks, 2>> values, std::size_t lanes) {
  GQ_SPAN(Info, "qn_circuit_prover::air::recompose_air", "RecomposeAir::build_trace");
  GQ_CHECK(lanes != 0, "attempt to divide by zero");
  // The floor of 1 gives an empty input one zero row.
  const std::size_t rows = std::max<std::size_t>((values.size() + lanes - 1) / lanes, 1);
  Matrix out = Matrix::zeros(std::bit_ceil(rows), 2 * lanes);
  // Whole rows per task; each task writes only its own rows of the zeroed buffer.
  constexpr std::size_t rows_per_chunk = 1024;
  // Only the occupied rows are split into tasks; the power-of-two padding rows keep their zeros.
  platform::parallel_chunks(rows, rows_per_chunk, [&](std::size_t, std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      std::span<Goldilocks> row = out.row_mut(r);
      // The second test stops inside a partly filled last row: 5 values on 2 lanes end row 2 at l
      // = 1, since index 5 is past the end.
      for (std::size_t l = 0; l < lanes && r * lanes + l < values.size(); ++l) {
        row[2 * l] = values[r * lanes + l][0];
        row[2 * l + 1] = values[r * lanes + l][1];
      }
    }
  });
  return out;
}

}  // namespace gq::circuit_air
