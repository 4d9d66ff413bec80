#pragma once
// How much of a coset of the trace's size the quotient keeps at once. A header of its own so that
// the memory estimate above the prover reads the same figure without the quotient's templates.

#include <cstddef>

namespace gq::stark {

// Rows of a coset of the trace's size the quotient keeps at once, above which a coset is taken a
// part at a time (three parts held: the part, its successors' part, and the first part, which is
// the last part's successors').
inline constexpr std::size_t quotient_window_bytes = std::size_t{6} << 30;

}  // namespace gq::stark
