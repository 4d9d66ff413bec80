/*
 * Splits one run of alpha powers between an instance's base-field and extension-field constraints.
 */
#include "stark/quotient.h"

#include <utility>

namespace gq::stark {

AlphaTables layout_alpha_powers(const ConstraintLayout& layout, field::BinomialExtension alpha) {
  // Both kinds share one numbering: with 3 base and 2 extension constraints, position 0 gets
  // alpha^4.
  const std::vector<field::BinomialExtension> powers =
      air::reversed_alpha_powers(alpha, layout.base.size() + layout.ext.size());
  auto [c0, c1] = air::decompose_base_alpha_powers(powers, layout.base);
  return AlphaTables{std::move(c0), std::move(c1), air::gather_ext_alpha_powers(powers, layout.ext)};
}

}  // namespace gq::stark
