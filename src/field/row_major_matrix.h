#pragma once
// RowMajorMatrix: an owned dense matrix of field values (`Goldilocks` or `BinomialExtension`)
// stored row after row, with its width.
//
// Element (r, c) is values[r * width + c]; height = len(values) / width, 0 when the width is 0.
// Every matrix the system builds keeps len(values) a multiple of the width. Values are stored as
// they are; nothing here canonicalises them. An extension matrix of width w is read, where base
// values are needed, as a `Goldilocks` matrix of width 2w (`as_base_view`), c0 before c1.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/field_vector.h"
#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "platform/check.h"

namespace gq::field {

template <class T>
class RowMajorMatrix {
 public:
  using Values = FieldVector<T>;

  RowMajorMatrix() = default;
  // Takes ownership of the values unchanged.
  RowMajorMatrix(Values values, std::size_t width) : values_(std::move(values)), width_(width) {}
  // Copies the values (in parallel) into matrix storage.
  RowMajorMatrix(std::span<const T> values, std::size_t width);
  RowMajorMatrix(const std::vector<T>& values, std::size_t width)
      : RowMajorMatrix(std::span<const T>(values), width) {}

  // A height x width matrix of zeros.
  static RowMajorMatrix zeros(std::size_t height, std::size_t width) {
    return RowMajorMatrix(zeroed_field_vector<T>(height * width), width);
  }
  // Pads with `fill` to a multiple of the width (one full row of fill when values is empty);
  // width 0 aborts with "width must be positive".
  static RowMajorMatrix from_values_padded(std::vector<T> values, std::size_t width, T fill);

  std::size_t width() const { return width_; }
  std::size_t height() const { return width_ == 0 ? 0 : values_.size() / width_; }
  Dimensions dimensions() const { return {width(), height()}; }
  Values& values() { return values_; }
  const Values& values() const { return values_; }
  Values into_values() && { return std::move(values_); }

  std::span<const T> row_slice(std::size_t r) const { return as_view().row_slice(r); }
  std::span<T> row_mut(std::size_t r) { return as_view_mut().row_mut(r); }
  const T& get(std::size_t r, std::size_t c) const { return values_[r * width_ + c]; }
  T& get(std::size_t r, std::size_t c) { return values_[r * width_ + c]; }

  MatrixView<T> as_view() const { return MatrixView<T>(std::span<const T>(values_), width_); }
  MatrixViewMut<T> as_view_mut() { return MatrixViewMut<T>(std::span<T>(values_), width_); }
  operator MatrixView<T>() const { return as_view(); }

  std::pair<MatrixView<T>, MatrixView<T>> split_rows(std::size_t r) const { return as_view().split_rows(r); }
  std::pair<MatrixViewMut<T>, MatrixViewMut<T>> split_rows_mut(std::size_t r) {
    return as_view_mut().split_rows_mut(r);
  }

  // Widens in place by k columns equal to fill; old cells and the height are unchanged. A matrix
  // of width 0 becomes an empty matrix of width k.
  void append_constant_columns(std::size_t k, T fill);

 private:
  Values values_;
  std::size_t width_ = 0;
};

// The base-field view of an extension matrix: width 2w, c0 then c1 of each element.
inline MatrixView<Goldilocks> as_base_view(MatrixView<BinomialExtension> m) {
  return MatrixView<Goldilocks>(as_base_slice(m.values()), 2 * m.width());
}
inline MatrixViewMut<Goldilocks> as_base_view_mut(MatrixViewMut<BinomialExtension> m) {
  return MatrixViewMut<Goldilocks>(as_base_slice(m.values()), 2 * m.width());
}

}  // namespace gq::field

#include "field/row_major_matrix_impl.h"
