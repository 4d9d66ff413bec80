#pragma once
// The Goldilocks prime under the short name the tests write their edge values with (p - 1, p + 5).

#include <cstdint>

#include "field/goldilocks.h"

namespace gq::test {

inline constexpr std::uint64_t p = field::Goldilocks::order;

}  // namespace gq::test
