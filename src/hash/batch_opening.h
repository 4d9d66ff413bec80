#pragma once
// BatchOpening: one row of every committed matrix at one index, in commit order, and the sibling
// digests from the leaf layer up to (not including) the cap layer. Rows of an extension tree
// hold the coefficients of their values (2w Goldilocks words for width w, c0 first).

#include <vector>

#include "field/goldilocks.h"

namespace gq::hash {

template <class Digest>
struct BatchOpening {
  std::vector<std::vector<field::Goldilocks>> opened_values;
  std::vector<Digest> opening_proof;
  friend bool operator==(const BatchOpening&, const BatchOpening&) = default;
};

}  // namespace gq::hash
