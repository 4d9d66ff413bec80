/*
 * Constructs evaluation domains, evaluates their selectors, and derives the related domains used
 * for quotients and periodic columns. Construction goes through create, which validates the
 * parameters and stores the inverse shift; the deriving functions use its aborting form. Point
 * evaluation first divides by the shift, so the formulas can treat the domain as a plain subgroup,
 * while evaluation over a coset requires shift 1 instead. For quotients, a disjoint larger coset
 * is made first and then split into chunks.
 */
#include "field/two_adic_coset.h"

#include <bit>

#include "field/batch_inverse.h"
#include "field/log2.h"
#include "field/powers.h"
#include "platform/check.h"

namespace gq::field {


namespace {

constexpr const char* unwrap_none = "called `Option::unwrap()` on a `None` value";

BinomialExtension scaled(const BinomialExtension& z, Goldilocks s) { return {z.c0 * s, z.c1 * s}; }

}  // namespace

std::optional<TwoAdicCoset> TwoAdicCoset::create(Goldilocks shift, std::size_t log_size) {
  // Both tests must come before the next line, since a zero shift has no inverse. The size bound
  // also guarantees that size() and subgroup_generator() work on any constructed domain.
  if (log_size > Goldilocks::TWO_ADICITY || shift.is_zero()) return std::nullopt;
  return TwoAdicCoset(shift, shift.inverse(), log_size);
}

TwoAdicCoset TwoAdicCoset::create_or_abort(Goldilocks shift, std::size_t log_size) {
  const std::optional<TwoAdicCoset> d = create(shift, log_size);
  GQ_CHECK(d.has_value(), unwrap_none);
  return *d;
}

BinomialExtension TwoAdicCoset::next_point(const BinomialExtension& z) const {
  return scaled(z, subgroup_generator());
}

BinomialExtension TwoAdicCoset::vanishing_poly_at_point(const BinomialExtension& z) const {
  // Squaring z / shift log_size_ times raises it to the power N = 2^log_size_ without a general
  // exponentiation.
  return scaled(z, shift_inverse_).exp_power_of_2(log_size_) - BinomialExtension::one();
}

// With u = z / shift, the first-row selector is Z / (u - 1) and the last-row selector is Z / (u -
// g^-1), because g^-1 = g^(N-1) is the last point. These are not scaled to 1: as a polynomial, Z /
// (u - 1) = 1 + u + ... + u^(N-1), which is N at u = 1. A point inside the domain makes Z zero, so
// an inversion aborts.
DomainSelectors<BinomialExtension> TwoAdicCoset::selectors_at_point(const BinomialExtension& z) const {
  const BinomialExtension u = scaled(z, shift_inverse_);
  const BinomialExtension vanishing = u.exp_power_of_2(log_size_) - BinomialExtension::one();
  const BinomialExtension is_first_row = vanishing * (u - BinomialExtension::one()).inverse();
  const Goldilocks h = subgroup_generator().inverse();
  const BinomialExtension transition = u - BinomialExtension(h);
  return {is_first_row, vanishing * transition.inverse(), transition, vanishing.inverse()};
}

DomainSelectors<std::vector<Goldilocks>> TwoAdicCoset::selectors_on_coset(const TwoAdicCoset& coset) const {
  // The formulas below use the points without dividing by shift_, which is right only when this
  // domain's shift is 1.
  GQ_CHECK(shift_ == Goldilocks::one(), "assertion `left == right` failed: the trace domain is a subgroup");
  GQ_CHECK(coset.shift_ != Goldilocks::one(), "assertion `left != right` failed: the coset is not the subgroup");
  GQ_CHECK(coset.log_size_ >= log_size_, "assertion failed: coset.log_size() >= self.log_size()");
  const std::size_t rate_bits = coset.log_size_ - log_size_;
  const Goldilocks g_rate = Goldilocks::two_adic_generator(rate_bits);
  const std::size_t period = std::size_t{1} << rate_bits;
  // Coset point i is s * w^i, and its N-th power is s^N * (w^N)^i, where w^N has order
  // 2^rate_bits. So t_n is the start and g_rate the ratio of the repeating sequence. With log
  // sizes 3 and 5, period is 4 and point 4 reuses the value of point 0.
  const Goldilocks t_n = coset.shift_.exp_power_of_2(log_size_);

  std::vector<Goldilocks> vanishing = collect_powers(g_rate, t_n, period);
  for (Goldilocks& v : vanishing) v -= Goldilocks::one();
  const std::vector<Goldilocks> points =
      collect_powers(coset.subgroup_generator(), coset.shift_, coset.size());

  const Goldilocks g = subgroup_generator();
  // Since g has order size(), this equals g_inverse below, the point where the transition selector
  // is zero.
  const Goldilocks last_point = g.exp_u64(size() - 1);
  const Goldilocks g_inverse = g.inverse();
  std::vector<Goldilocks> minus_one(points.size()), minus_last(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    minus_one[i] = points[i] - Goldilocks::one();
    minus_last[i] = points[i] - last_point;
  }
  // Inverting in batches replaces a separate inversion per point; the third batch has only period
  // entries.
  const std::vector<Goldilocks> inv_first = batch_multiplicative_inverse(minus_one);
  const std::vector<Goldilocks> inv_last = batch_multiplicative_inverse(minus_last);
  const std::vector<Goldilocks> inv_vanishing = batch_multiplicative_inverse(vanishing);

  DomainSelectors<std::vector<Goldilocks>> s;
  s.is_first_row.resize(points.size());
  s.is_last_row.resize(points.size());
  s.is_transition.resize(points.size());
  s.inv_vanishing.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The mask equals i % period because period is a power of two; for equal log sizes it is 0 and
    // a single value serves every point.
    const Goldilocks z = vanishing[i & (period - 1)];
    s.is_first_row[i] = z * inv_first[i];
    s.is_last_row[i] = z * inv_last[i];
    s.is_transition[i] = points[i] - g_inverse;
    s.inv_vanishing[i] = inv_vanishing[i & (period - 1)];
  }
  return s;
}

TwoAdicCoset TwoAdicCoset::disjoint_domain(std::size_t log_size) const {
  // The generator lies in no subgroup of two-power order, so multiplying the shift by it moves the
  // new coset off this domain, even when the new one is larger.
  return create_or_abort(shift_ * Goldilocks::generator(), log_size);
}

std::vector<TwoAdicCoset> TwoAdicCoset::split_domains(std::size_t count) const {
  const std::size_t l = log2_strict(count);
  // Must precede the loop: log_size_ - l is unsigned and would wrap if count exceeded the domain's
  // size.
  GQ_CHECK(l <= log_size_, unwrap_none);
  const Goldilocks g = subgroup_generator();
  std::vector<TwoAdicCoset> chunks;
  // For 16 points and count = 4, chunk 1 has shift * g and a subgroup of order 4 generated by g^4,
  // so it covers the points with indices 1, 5, 9 and 13.
  for (std::size_t i = 0; i < count; ++i) chunks.push_back(create_or_abort(shift_ * g.exp_u64(i), log_size_ - l));
  return chunks;
}

TwoAdicCoset subgroup_domain_for_height(std::size_t height) {
  GQ_CHECK(height != 0 && std::has_single_bit(height), "Not a power of two");
  // For a power of two the number of trailing zero bits is its exact logarithm; 8 gives 3. A
  // height above 2^32 passes the check above and aborts in create_or_abort.
  const std::size_t log = static_cast<std::size_t>(std::countr_zero(height));
  return TwoAdicCoset::create_or_abort(Goldilocks::one(), log);
}

std::pair<std::vector<TwoAdicCoset>, std::vector<TwoAdicCoset>> subgroup_domains_for_heights(
    std::span<const std::size_t> heights) {
  std::pair<std::vector<TwoAdicCoset>, std::vector<TwoAdicCoset>> out;
  for (std::size_t h : heights) {
    const TwoAdicCoset d = subgroup_domain_for_height(h);
    out.first.push_back(d);
    out.second.push_back(d);
  }
  return out;
}

std::vector<TwoAdicCoset> subgroup_domains_for_log_heights(std::span<const TwoAdicCoset> domains) {
  std::vector<TwoAdicCoset> out;
  for (const TwoAdicCoset& d : domains) out.push_back(TwoAdicCoset::create_or_abort(Goldilocks::one(), d.log_size()));
  return out;
}

std::vector<std::vector<TwoAdicCoset>> quotient_chunk_domains(std::span<const QuotientDomainRequest> instances) {
  std::vector<std::vector<TwoAdicCoset>> out;
  for (const QuotientDomainRequest& r : instances) {
    // Only the shift is taken from trace_domain; the size comes from degree_bits. With degree_bits
    // = 10 and log_quotient_degree = 2, a coset of log size 12 is split into 4 chunks of log size
    // 10.
    const TwoAdicCoset q = r.trace_domain.disjoint_domain(r.degree_bits + r.log_quotient_degree);
    out.push_back(q.split_domains(std::size_t{1} << r.log_quotient_degree));
  }
  return out;
}

std::vector<Goldilocks> periodic_row_values(const RowMajorMatrix<Goldilocks>& table, std::size_t row,
                                            std::size_t begin, std::size_t end) {
  GQ_CHECK(table.height() != 0, "attempt to calculate the remainder with a divisor of zero");
  const auto r = table.row_slice(row % table.height());
  // The column bounds are used as given, so the caller must keep begin <= end <= the table's
  // width.
  return {r.begin() + static_cast<std::ptrdiff_t>(begin), r.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::vector<Goldilocks> repeat_cyclically(std::span<const Goldilocks> column, std::size_t length) {
  // An empty column aborts even when length is 0, because this runs before the loop.
  GQ_CHECK(!column.empty(), "attempt to calculate the remainder with a divisor of zero");
  std::vector<Goldilocks> out(length);
  for (std::size_t k = 0; k < length; ++k) out[k] = column[k % column.size()];
  return out;
}

std::pair<TwoAdicCoset, BinomialExtension> periodic_domain_and_point(const TwoAdicCoset& trace_domain, std::size_t m,
                                                                    const BinomialExtension& z) {
  const std::size_t l = log2_strict(m);
  GQ_CHECK(l <= trace_domain.log_size(), "periodic column longer than the trace domain");
  const std::size_t steps = trace_domain.log_size() - l;
  // Raising to 2^steps maps trace point i to point i mod m of the smaller coset, so the column
  // repeats along the trace. For log size 5 and m = 8, steps is 2 and both the shift and z are
  // raised to the 4th power.
  return {TwoAdicCoset::create_or_abort(trace_domain.shift().exp_power_of_2(steps), l), z.exp_power_of_2(steps)};
}

}  // namespace gq::field
