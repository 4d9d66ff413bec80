#pragma once
// The space the tests resolve their nouns in: they build nouns in ordinary memory, never in an
// external arena, so the empty space serves every test file.

#include "noun/noun.h"

namespace gq::noun::test {

inline constexpr NounSpace space{};

}  // namespace gq::noun::test
