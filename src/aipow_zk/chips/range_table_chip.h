#pragma once
// RangeTableChip: the four plain range tables of the trace (columns 0, 2, 4, 6) run monotonically
// from their lowest to their highest value, each row repeating the previous value or stepping up by
// one. The multiplicities beside them are bound by the lookups, not here.

#include <array>
#include <cstddef>
#include <cstdint>

#include "aipow_zk/chips/row_access.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct RangeTableChip {
  static constexpr std::size_t num_constraints = 12;

  struct Table {
    std::size_t column;
    std::int64_t min;
    std::int64_t max;
  };
  static constexpr std::array<Table, 4> tables = {{{col::u8_table, 0, 255},
                                                   {col::u13_table, 0, 8191},
                                                   {col::i7_table, -64, 64},
                                                   {col::i8_table, -128, 127}}};

  // Per table: IF * (c - min), IL * (c - max), IT * (d * (d - 1)) with d = c' - c. A minimum of 0
  // folds away on the symbolic builder (IF * c); a negative one is subtracted as its field image.
  template <class AB>
  static void eval(AB& b) {
    const RowAccess<AB> x(b, col::i8_table + 1);
    for (const Table& t : tables) {
      b.when_first_row().assert_zero(x[t.column] - signed_constant<AB>(t.min));
      b.when_last_row().assert_zero(x[t.column] - signed_constant<AB>(t.max));
      b.when_transition().assert_bool(x.next(t.column) - x[t.column]);
    }
  }
};

}  // namespace gq::aipow_zk::chips
