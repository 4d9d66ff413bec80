/*
 * Copies values into matrix storage, pads them to whole rows, and widens rows within their own
 * buffer.
 */
#pragma once
// Inline definitions of RowMajorMatrix's longer members; included by row_major_matrix.h.

#include <algorithm>
#include <cstring>

#include "field/row_major_matrix.h"
#include "platform/pool.h"

namespace gq::field {

template <class T>
RowMajorMatrix<T>::RowMajorMatrix(std::span<const T> values, std::size_t width) : values_(values.size()), width_(width) {
  T* dst = values_.data();
  platform::parallel_for_ranges(0, values.size(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    std::copy(values.begin() + lo, values.begin() + hi, dst + lo);
  });
}

template <class T>
RowMajorMatrix<T> RowMajorMatrix<T>::from_values_padded(std::vector<T> values, std::size_t width, T fill) {
  GQ_CHECK(width > 0, "width must be positive");
  if (values.empty()) {
    values.assign(width, fill);
  } else if (values.size() % width != 0) {
    // The remainder is non-zero here, so no surplus row appears: 7 values at width 3 gain 3 - 1 =
    // 2.
    values.resize(values.size() + (width - values.size() % width), fill);
  }
  return RowMajorMatrix(std::span<const T>(values), width);
}

template <class T>
void RowMajorMatrix<T>::append_constant_columns(std::size_t k, T fill) {
  if (k == 0) return;
  if (width_ == 0) {
    values_.clear();
    width_ = k;
    return;
  }
  const std::size_t h = height();
  const std::size_t w = width_;
  const std::size_t w2 = w + k;
  values_.resize(h * w2, fill);
  // Rows move from the last to the first so that no value is overwritten before it has moved.
  for (std::size_t r = h; r-- > 1;) {
    // Source and target overlap when the shift r * k is below w, so this must be memmove.
    std::memmove(&values_[r * w2], &values_[r * w], w * sizeof(T));
    // Fills the tail of row r - 1 before that row moves: its old cells end at r * w, which is at
    // most r * w2 - k because r >= 1. The last row's tail keeps the fill from the resize.
    std::fill(values_.begin() + (r * w2 - k), values_.begin() + r * w2, fill);
  }
  if (h == 1) std::fill(values_.begin() + w, values_.begin() + w2, fill);
  width_ = w2;
}

}  // namespace gq::field
