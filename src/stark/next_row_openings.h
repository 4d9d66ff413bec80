#pragma once
// Which rows of an AIR's traces are opened: the main trace at zeta_next exactly when the AIR
// reads some main column on the next row, the preprocessed trace when it reads preprocessed
// columns there.

#include <cstddef>

namespace gq::stark {

// The main trace is opened at zeta_next exactly when the AIR reads some main column there.
template <class Air>
bool main_reads_next(const Air& air) {
  return !air.main_next_row_columns().empty();
}

// Every AIR of this system reads all its preprocessed columns on the next row; an AIR may narrow
// that with its own list.
template <class Air>
bool preprocessed_reads_next(const Air& air) {
  if constexpr (requires { air.preprocessed_next_row_columns(); }) {
    return !air.preprocessed_next_row_columns().empty();
  } else {
    return air.preprocessed_width() > 0;
  }
}

}  // namespace gq::stark
