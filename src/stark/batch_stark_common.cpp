#include "stark/batch_stark_common.h"

#include <algorithm>
#include <bit>

#include "field/field_vector.h"
#include "platform/pool.h"

namespace gq::stark {

field::RowMajorMatrix<field::Goldilocks> build_padded_preprocessed_trace(
    std::span<const field::Goldilocks> values, std::size_t width, std::size_t min_height) {
  GQ_CHECK(width > 0, "width must be positive");
  const std::size_t rows = (values.size() + width - 1) / width;
  const auto pow2 = [](std::size_t n) { return std::bit_ceil(n < 2 ? std::size_t{1} : n); };
  const std::size_t height = std::max(pow2(rows), pow2(min_height));
  // The matrix's own storage at its final size, every word written once (the values, then zeros)
  // by the pool's workers: a copy into a vector grown to the padded size would write the values
  // three times and fault in every page from one thread.
  const std::size_t n = height * width;
  field::FieldVector<field::Goldilocks> cells(n);
  constexpr std::size_t task_values = std::size_t{1} << 16;
  platform::parallel_for_ranges(0, n, task_values, [&](std::size_t lo, std::size_t hi) {
    const std::size_t copied = std::clamp(values.size(), lo, hi);
    if (copied > lo) std::copy(values.data() + lo, values.data() + copied, cells.data() + lo);
    std::fill(cells.data() + copied, cells.data() + hi, field::Goldilocks::zero());
  });
  return field::RowMajorMatrix<field::Goldilocks>(std::move(cells), width);
}

}  // namespace gq::stark
