#pragma once
// BitReversedRowView: an owned matrix of height 2^L whose logical row i is stored at row
// rev_L(i); columns are unchanged. It presents a low-degree extension kept in bit-reversed row
// order (the order it is committed and opened in) as a matrix in natural order without moving
// data.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "field/bit_reverse.h"
#include "field/log2.h"
#include "field/row_major_matrix.h"

namespace gq::field {

template <class T>
class BitReversedRowView {
 public:
  BitReversedRowView() = default;
  // The matrix as stored (row r holds logical row rev_L(r)); its height must be 2^log_height.
  BitReversedRowView(RowMajorMatrix<T> stored, std::size_t log_height)
      : stored_(std::move(stored)), log_height_(log_height) {
    GQ_CHECK(stored_.height() == (std::size_t{1} << log_height_), "bit-reversed view height must be 2^log_height");
  }

  std::size_t width() const { return stored_.width(); }
  std::size_t height() const { return stored_.height(); }
  std::size_t log_height() const { return log_height_; }

  // Logical row r (below the height).
  std::span<const T> row_slice(std::size_t r) const { return stored_.row_slice(reverse_bits_len(r, log_height_)); }

  // Appends columns [c0, c1) of logical row r to out. With `wrap` the row index is reduced
  // modulo the height first (rows past the last wrap to the first); without it r must already
  // be below the height.
  void bit_reversed_row_copy(std::size_t r, std::size_t c0, std::size_t c1, std::vector<T>& out, bool wrap = true) const {
    if (wrap) r &= height() - 1;
    const std::span<const T> row = stored_.row_slice(reverse_bits_len(r, log_height_));
    GQ_CHECK(c0 <= c1 && c1 <= row.size(), "range end index out of range for slice");
    out.insert(out.end(), row.begin() + c0, row.begin() + c1);
  }

  // The storage, in bit-reversed row order.
  const RowMajorMatrix<T>& stored() const { return stored_; }
  RowMajorMatrix<T>& stored() { return stored_; }
  RowMajorMatrix<T> into_stored() && { return std::move(stored_); }

 private:
  RowMajorMatrix<T> stored_;
  std::size_t log_height_ = 0;
};

}  // namespace gq::field
