/*
 * Ends the program with a formatted message when a window's values do not form two rows.
 */
#include "air/row_window.h"

#include <fmt/format.h>

#include "platform/check.h"
#include "platform/check_format.h"

namespace gq::air::detail {

void row_window_view_mismatch(std::size_t values, std::size_t width) {
  // The comparison takes the actual length first, but the message prints width first.
  platform::sizes_differ(values, 2 * width,
                         fmt::format("RowWindow::from_view: expected 2 rows (2*{} elements), got {}", width, values));
}

void row_window_not_two_rows(std::size_t height) {
  platform::invariant_failed("WindowAccess for RowMajorMatrix requires exactly 2 rows, got {}", height);
}

}  // namespace gq::air::detail
