/*
 * Derives a log quotient degree from a constraint degree: d = 4, is_zk = 0 gives bit_width(2) = 2.
 */
#include "stark/symbolic_run.h"

#include <bit>

namespace gq::stark {

std::size_t log_quotient_degree_for(std::size_t max_degree, std::size_t is_zk) {
  const std::size_t w = max_degree + is_zk;
  // Returning early keeps w - 2 from wrapping below zero.
  if (w <= 2) return 0;
  return static_cast<std::size_t>(std::bit_width(w - 2));
}

}  // namespace gq::stark
