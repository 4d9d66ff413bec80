/*
 * Builds one weight per chunk domain from zeta, then sums each weight times its recombined chunk
 * value. The first function yields the weights in domain order, and the second pairs them with
 * openings by index, so both spans must list the chunks in the same order.
 */
#include "air/quotient_chunks.h"

#include "platform/check.h"

namespace gq::air {

using field::BinomialExtension;
using field::Goldilocks;

std::vector<BinomialExtension> compute_quotient_chunk_zps(std::span<const QuotientChunkDomain> domains,
                                                          const BinomialExtension& zeta) {
  std::vector<BinomialExtension> vanishing_at_zeta;
  vanishing_at_zeta.reserve(domains.size());
  for (const QuotientChunkDomain& d : domains) {
    // Each numerator is computed once here and reused by the products of all other domains.
    vanishing_at_zeta.push_back((zeta * d.shift_inverse).exp_power_of_2(d.log_size) - BinomialExtension::one());
  }
  std::vector<BinomialExtension> zps;
  zps.reserve(domains.size());
  for (std::size_t i = 0; i < domains.size(); ++i) {
    BinomialExtension zp = BinomialExtension::one();
    bool first = true;
    for (std::size_t j = 0; j < domains.size(); ++j) {
      if (j == i) continue;
      // Zero when shift i lies in domain j, which then has no inverse; both shifts are base field
      // elements, so the inversion stays there too.
      const Goldilocks at_shift = (domains[i].shift * domains[j].shift_inverse).exp_power_of_2(domains[j].log_size) -
                                  Goldilocks::one();
      const BinomialExtension term = vanishing_at_zeta[j] * at_shift.inverse();
      zp = first ? term : zp * term;
      first = false;
    }
    zps.push_back(zp);
  }
  return zps;
}

BinomialExtension recompose_quotient_from_chunks(std::span<const QuotientChunkDomain> domains,
                                                 std::span<const std::vector<BinomialExtension>> openings,
                                                 const BinomialExtension& zeta) {
  const std::vector<BinomialExtension> zps = compute_quotient_chunk_zps(domains, zeta);
  BinomialExtension quotient = BinomialExtension::zero();
  for (std::size_t i = 0; i < openings.size(); ++i) {
    GQ_CHECK(openings[i].size() == 2, "quotient chunk length checked in valid_shape");
    // Must precede the reads of zps[i] below.
    GQ_CHECK(i < zps.size(), "index out of bounds: more quotient chunks than chunk domains");
    const BinomialExtension q = field::ext_from_basis_sum(BinomialExtension::zero(), openings[i], 0, 2);
    quotient = i == 0 ? zps[i] * q : quotient + zps[i] * q;
  }
  return quotient;
}

}  // namespace gq::air
