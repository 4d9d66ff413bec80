#pragma once
// What the batch prover and verifier ask of an AIR beyond its constraints: widths, counts, the
// columns it reads on the next row, its periodic columns and its preprocessed trace.

#include <cstddef>
#include <optional>
#include <vector>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "stark/constraint_layout.h"

namespace gq::stark {

template <class A>
concept BatchAir = requires(const A& a) {
  { a.width() } -> std::convertible_to<std::size_t>;
  { a.preprocessed_width() } -> std::convertible_to<std::size_t>;
  { a.num_public_values() } -> std::convertible_to<std::size_t>;
  { a.num_periodic_columns() } -> std::convertible_to<std::size_t>;
  a.main_next_row_columns();
};

// The AIR's own sizes: its preprocessed width, main width, public values and periodic columns.
template <class Air>
SymbolicBuilderSizes air_own_sizes(const Air& air) {
  SymbolicBuilderSizes s;
  s.preprocessed_width = air.preprocessed_width();
  s.main_width = air.width();
  s.num_public_values = air.num_public_values();
  s.num_periodic_columns = air.num_periodic_columns();
  return s;
}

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

template <class Air>
std::vector<std::vector<field::Goldilocks>> air_periodic_columns(const Air& air) {
  if constexpr (requires { air.periodic_columns(); }) {
    return air.periodic_columns();
  } else {
    return {};
  }
}

}  // namespace gq::stark
