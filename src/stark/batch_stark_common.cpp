#include "stark/batch_stark_common.h"

#include <bit>

namespace gq::stark {

field::RowMajorMatrix<field::Goldilocks> build_padded_preprocessed_trace(
    std::span<const field::Goldilocks> values, std::size_t width, std::size_t min_height) {
  GQ_CHECK(width > 0, "width must be positive");
  std::vector<field::Goldilocks> cells(values.begin(), values.end());
  const std::size_t rows = (cells.size() + width - 1) / width;
  const auto pow2 = [](std::size_t n) { return std::bit_ceil(n < 2 ? std::size_t{1} : n); };
  const std::size_t height = std::max(pow2(rows), pow2(min_height));
  cells.resize(height * width, field::Goldilocks::zero());
  return field::RowMajorMatrix<field::Goldilocks>(std::move(cells), width);
}

}  // namespace gq::stark
