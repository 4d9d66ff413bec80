#pragma once
// How much of a coset of the trace's size the quotient keeps at once. A header of its own so that
// the memory estimate above the prover reads the same rule without the quotient's templates.
//
// A coset of up to `quotient_whole_coset_bytes` is taken whole. A larger one is taken a part at a
// time, four parts held (the part, its successors' part, the part after, which is computed
// together with the successors', and the first part, which is the last part's successors'): at
// least eight parts, so that four hold half a coset, and more while four parts outgrow
// `quotient_window_bytes`. Each pair of parts reads every coefficient row once more, which buys
// back most of a coset's bytes at the height where the quotient is the prover's peak; reading the
// coefficients once per part instead, with three parts held, measured about a quarter slower per
// part (the pass is bound by reading the coefficients).

#include <cstddef>

namespace gq::stark {

inline constexpr std::size_t quotient_whole_coset_bytes = std::size_t{1} << 30;
inline constexpr std::size_t quotient_min_parts = 8;
inline constexpr std::size_t quotient_window_bytes = std::size_t{6} << 30;
inline constexpr std::size_t quotient_held_parts = 4;

// Parts per coset of `rows` rows (a power of two) of `coset_bytes` in all.
constexpr std::size_t quotient_parts_for(std::size_t coset_bytes, std::size_t rows) {
  if (coset_bytes <= quotient_whole_coset_bytes) return 1;
  std::size_t parts = quotient_min_parts < rows ? quotient_min_parts : rows;
  while (parts < rows && quotient_held_parts * (coset_bytes / parts) > quotient_window_bytes) parts *= 2;
  return parts;
}

// The bytes of coset rows the quotient holds at once.
constexpr std::size_t quotient_held_bytes(std::size_t coset_bytes, std::size_t rows) {
  const std::size_t parts = quotient_parts_for(coset_bytes, rows);
  return parts == 1 ? coset_bytes : quotient_held_parts * (coset_bytes / parts);
}

static_assert(quotient_parts_for(std::size_t{1} << 30, 1 << 16) == 1);
static_assert(quotient_parts_for((std::size_t{1} << 30) + 8, 1 << 16) == quotient_min_parts);
static_assert(quotient_parts_for(std::size_t{24} << 30, 1 << 20) == 16);

}  // namespace gq::stark
