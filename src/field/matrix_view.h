#pragma once
// Borrowed views of dense row-major matrices: `MatrixView` (read-only) and `MatrixViewMut`.
//
// A view is a slice of elements, row after row, and a width; element (r, c) is
// values[r * width + c]. Height = len / width, 0 when the width is 0. Views never own storage
// and must not outlive what they borrow; splitting a view yields views. Elements are stored as
// they are (field words are not canonicalised here).

#include <cstddef>
#include <span>
#include <utility>

#include "platform/check.h"

namespace gq::field {

struct Dimensions {
  std::size_t width = 0;
  std::size_t height = 0;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

template <class T>
class MatrixView {
 public:
  MatrixView() = default;
  MatrixView(std::span<const T> values, std::size_t width) : values_(values), width_(width) {}

  std::size_t width() const { return width_; }
  std::size_t height() const { return width_ == 0 ? 0 : values_.size() / width_; }
  Dimensions dimensions() const { return {width(), height()}; }
  std::span<const T> values() const { return values_; }

  // Row r (r below the height; a row outside the storage aborts).
  std::span<const T> row_slice(std::size_t r) const {
    GQ_CHECK((r + 1) * width_ <= values_.size(), "index out of bounds: row outside the matrix");
    return values_.subspan(r * width_, width_);
  }
  const T& get(std::size_t r, std::size_t c) const { return values_[r * width_ + c]; }

  // Rows 0 .. r - 1 and rows r .. height - 1; aborts with "mid > len" when r * width exceeds the
  // number of values.
  std::pair<MatrixView, MatrixView> split_rows(std::size_t r) const {
    GQ_CHECK(r * width_ <= values_.size(), "mid > len");
    return {MatrixView(values_.first(r * width_), width_), MatrixView(values_.subspan(r * width_), width_)};
  }
  // Rows [first, first + count).
  MatrixView rows(std::size_t first, std::size_t count) const {
    GQ_CHECK((first + count) * width_ <= values_.size(), "mid > len");
    return MatrixView(values_.subspan(first * width_, count * width_), width_);
  }

 private:
  std::span<const T> values_;
  std::size_t width_ = 0;
};

template <class T>
class MatrixViewMut {
 public:
  MatrixViewMut() = default;
  MatrixViewMut(std::span<T> values, std::size_t width) : values_(values), width_(width) {}

  std::size_t width() const { return width_; }
  std::size_t height() const { return width_ == 0 ? 0 : values_.size() / width_; }
  Dimensions dimensions() const { return {width(), height()}; }
  std::span<T> values() const { return values_; }

  std::span<T> row_mut(std::size_t r) const {
    GQ_CHECK((r + 1) * width_ <= values_.size(), "index out of bounds: row outside the matrix");
    return values_.subspan(r * width_, width_);
  }
  std::span<const T> row_slice(std::size_t r) const { return row_mut(r); }
  T& get(std::size_t r, std::size_t c) const { return values_[r * width_ + c]; }

  MatrixView<T> as_view() const { return MatrixView<T>(values_, width_); }
  operator MatrixView<T>() const { return as_view(); }

  // Two disjoint mutable halves at row r; "mid > len" past the end, "chunk_size must not be
  // zero" for width 0.
  std::pair<MatrixViewMut, MatrixViewMut> split_rows_mut(std::size_t r) const {
    GQ_CHECK(width_ != 0, "chunk_size must not be zero");
    GQ_CHECK(r * width_ <= values_.size(), "mid > len");
    return {MatrixViewMut(values_.first(r * width_), width_), MatrixViewMut(values_.subspan(r * width_), width_)};
  }
  MatrixViewMut rows(std::size_t first, std::size_t count) const {
    GQ_CHECK((first + count) * width_ <= values_.size(), "mid > len");
    return MatrixViewMut(values_.subspan(first * width_, count * width_), width_);
  }

 private:
  std::span<T> values_;
  std::size_t width_ = 0;
};

// Two matrices of equal width read as one, the rows of the first followed by those of the
// second, without copying (a trace's local and next rows).
template <class T>
class VerticalPair {
 public:
  VerticalPair(MatrixView<T> top, MatrixView<T> bottom) : top_(top), bottom_(bottom) {
    GQ_CHECK(top.width() == bottom.width(), "assertion `left == right` failed: stacked matrices of different widths");
  }
  std::size_t width() const { return top_.width(); }
  std::size_t height() const { return top_.height() + bottom_.height(); }
  std::span<const T> row_slice(std::size_t r) const {
    return r < top_.height() ? top_.row_slice(r) : bottom_.row_slice(r - top_.height());
  }
  const T& get(std::size_t r, std::size_t c) const { return row_slice(r)[c]; }
  MatrixView<T> top() const { return top_; }
  MatrixView<T> bottom() const { return bottom_; }

 private:
  MatrixView<T> top_;
  MatrixView<T> bottom_;
};

}  // namespace gq::field
