#pragma once
// RowWindow: the current row and the next row of one matrix, as two equal-length spans.
//
// Every builder hands AIR code its matrices through this type: the prover folder cuts it from a
// view of 2 * width values (`from_view`), the symbolic builder from its two-row matrices of
// variables (`from_two_rows`), the verifier folder from the rows opened at zeta and zeta * g.

#include <cstddef>
#include <span>

namespace gq::air {

namespace detail {
// The aborts of the window checks, out of line: a window's code is compiled into every kernel
// file that evaluates an AIR, its messages' formatting once here.
[[noreturn]] void row_window_view_mismatch(std::size_t values, std::size_t width);
[[noreturn]] void row_window_not_two_rows(std::size_t height);
}  // namespace detail

template <class T>
class RowWindow {
 public:
  RowWindow() = default;
  RowWindow(std::span<const T> local, std::span<const T> next) : local_(local), next_(next) {}

  // The view must hold exactly 2 * width values: the current row, then the next row. Any other
  // length is reported as a failed equality of the length (left) and 2 * width (right).
  static RowWindow from_view(std::span<const T> values, std::size_t width) {
    if (values.size() != 2 * width) [[unlikely]]
      detail::row_window_view_mismatch(values.size(), width);
    return RowWindow(values.first(width), values.subspan(width, width));
  }

  // A row-major matrix of `values.size() / width` rows (0 when width is 0) that must have
  // exactly two rows.
  static RowWindow from_two_rows(std::span<const T> values, std::size_t width) {
    const std::size_t height = width == 0 ? 0 : values.size() / width;
    if (height != 2) [[unlikely]]
      detail::row_window_not_two_rows(height);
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
