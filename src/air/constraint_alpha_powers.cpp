/*
 * Splits constraint positions by kind and picks for each kind its weights from one descending list
 * of alpha powers, so that the k-th weight belongs to the k-th constraint of that kind.
 */
#include "air/constraint_alpha_powers.h"

#include <algorithm>

#include "field/powers.h"
#include "platform/check.h"

namespace gq::air {

using field::BinomialExtension;
using field::Goldilocks;

ConstraintPositions split_constraint_kinds(std::span<const std::uint8_t> kinds) {
  ConstraintPositions out;
  // Any nonzero kind counts as an extension constraint. Kinds 0, 1, 0 give base {0, 2} and ext
  // {1}.
  for (std::size_t i = 0; i < kinds.size(); ++i) (kinds[i] == 0 ? out.base : out.ext).push_back(i);
  return out;
}

std::vector<BinomialExtension> reversed_alpha_powers(const BinomialExtension& alpha, std::size_t n) {
  // The powers are built upwards and then turned round: for n = 3, index 0 ends up with alpha^2
  // and index 2 with 1.
  std::vector<BinomialExtension> powers = field::collect_powers_ext(alpha, BinomialExtension::one(), n);
  std::reverse(powers.begin(), powers.end());
  return powers;
}

std::array<std::vector<Goldilocks>, 2> decompose_base_alpha_powers(std::span<const BinomialExtension> reversed_powers,
                                                                   std::span<const std::size_t> base_positions) {
  std::array<std::vector<Goldilocks>, 2> limbs;
  for (std::vector<Goldilocks>& limb : limbs) limb.reserve(base_positions.size());
  for (const std::size_t b : base_positions) {
    GQ_CHECK(b < reversed_powers.size(), "index out of bounds: constraint position beyond the alpha powers");
    // Both limbs grow in step: positions {0, 2} of three powers give the c0 parts of alpha^2 and 1
    // in limbs[0], their c1 parts in limbs[1].
    limbs[0].push_back(reversed_powers[b].c0);
    limbs[1].push_back(reversed_powers[b].c1);
  }
  return limbs;
}

std::vector<BinomialExtension> gather_ext_alpha_powers(std::span<const BinomialExtension> reversed_powers,
                                                       std::span<const std::size_t> ext_positions) {
  std::vector<BinomialExtension> out;
  out.reserve(ext_positions.size());
  for (const std::size_t e : ext_positions) {
    GQ_CHECK(e < reversed_powers.size(), "index out of bounds: constraint position beyond the alpha powers");
    out.push_back(reversed_powers[e]);
  }
  return out;
}

}  // namespace gq::air
