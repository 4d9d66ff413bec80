/*
 * Ends the process with a message naming the row, the missing column and the row's actual width.
 */
#include "aipow_zk/chips/detail/bit_constraints.h"

#include "platform/check_format.h"

namespace gq::aipow_zk::chips::detail {

void main_column_outside_row(const char* row, std::size_t column, std::size_t width) {
  platform::invariant_failed("main column {} outside a {} row of {} columns", column, row, width);
}

}  // namespace gq::aipow_zk::chips::detail
