#pragma once
// RowWindow: the current row and the next row of one matrix, as two equal-length spans.
//
// Every builder hands AIR code its matrices through this type: the prover folder cuts it from a
// view of 2 * width values (`from_view`), the symbolic builder from its two-row matrices of
// variables (`from_two_rows`), the verifier folder from the rows opened at zeta and zeta * g.

#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "platform/check_format.h"

namespace gq::air {

template <class T>
class RowWindow {
 public:
  RowWindow() = default;
  RowWindow(std::span<const T> local, std::span<const T> next) : local_(local), next_(next) {}

  // The view must hold exactly 2 * width values: the current row, then the next row. Any other
  // length is reported as a failed equality of the length (left) and 2 * width (right).
  static RowWindow from_view(std::span<const T> values, std::size_t width) {
    if (values.size() != 2 * width) {
      platform::sizes_differ(values.size(), 2 * width,
                             fmt::format("RowWindow::from_view: expected 2 rows (2*{} elements), got {}", width,
                                         values.size()));
    }
    return RowWindow(values.first(width), values.subspan(width, width));
  }

  // A row-major matrix of `values.size() / width` rows (0 when width is 0) that must have
  // exactly two rows.
  static RowWindow from_two_rows(std::span<const T> values, std::size_t width) {
    const std::size_t height = width == 0 ? 0 : values.size() / width;
    if (height != 2)
      platform::invariant_failed("WindowAccess for RowMajorMatrix requires exactly 2 rows, got {}", height);
    return RowWindow(values.first(width), values.subspan(width, width));
  }

  std::span<const T> local() const { return local_; }
  std::span<const T> next() const { return next_; }
  std::size_t width() const { return local_.size(); }

 private:
  std::span<const T> local_;
  std::span<const T> next_;
};

}  // namespace gq::air
