#pragma once
// Structural equality of nouns.

#include "noun/noun.h"

namespace gq::noun {

// True when the two nouns have the same value. Walks both with an explicit stack, heads before
// tails; differing cached mugs end a comparison early, and pairs found equal are remembered for
// the rest of the call, so a sub-noun shared through the same memory on both sides is compared
// once. Its cost follows the number of distinct memory pairs met, which for nouns with much
// sharing can exceed their sizes: jam does not rely on it (it interns values instead).
bool noun_equal(Noun a, Noun b, const NounSpace& space);

}  // namespace gq::noun
