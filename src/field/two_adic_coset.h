#pragma once
// TwoAdicCoset: an evaluation domain, the coset shift * <g_k> of the subgroup of order 2^k
// (k = log_size <= 32, g_k the field's two-adic generator of that order). Its points in natural
// order are shift * g_k^i. A trace domain has shift 1; the quotient of an instance lives on the
// disjoint coset 7 * <g_K> of a larger subgroup, split into chunks.
//
// Selectors of a domain: is_first_row is non-zero only at point 0, is_last_row only at point
// N - 1, is_transition is zero only at point N - 1, inv_vanishing is 1 / Z with Z the domain's
// vanishing polynomial (x / shift)^N - 1. Evaluated at a point outside the domain (extension
// values) or over all points of a larger coset (base values).
//
// Failures are aborts on violated preconditions: "Not a power of two", "assertion failed: bits <=
// Self::TWO_ADICITY", "Tried to invert zero" (a point inside the domain), and the unwrap of a
// domain that cannot exist.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"

namespace gq::field {

template <class V>
struct DomainSelectors {
  V is_first_row;
  V is_last_row;
  V is_transition;
  V inv_vanishing;
};

class TwoAdicCoset {
 public:
  // None when log_size exceeds 32 or the shift is zero.
  static std::optional<TwoAdicCoset> create(Goldilocks shift, std::size_t log_size);
  // `create`, aborting when no such domain exists.
  static TwoAdicCoset create_or_abort(Goldilocks shift, std::size_t log_size);

  Goldilocks shift() const { return shift_; }
  Goldilocks shift_inverse() const { return shift_inverse_; }
  std::size_t log_size() const { return log_size_; }
  std::size_t size() const { return std::size_t{1} << log_size_; }
  // The generator g_k of the domain's subgroup.
  Goldilocks subgroup_generator() const { return Goldilocks::two_adic_generator(log_size_); }

  // z * g_k.
  BinomialExtension next_point(const BinomialExtension& z) const;
  // (z / shift)^N - 1.
  BinomialExtension vanishing_poly_at_point(const BinomialExtension& z) const;
  DomainSelectors<BinomialExtension> selectors_at_point(const BinomialExtension& z) const;
  // Over every point of `coset` in natural order; this domain must have shift 1, the coset a
  // shift other than 1 and at least this domain's size. Z repeats on the coset with period
  // 2^(K - k), so only that many vanishing values are computed and inverted.
  DomainSelectors<std::vector<Goldilocks>> selectors_on_coset(const TwoAdicCoset& coset) const;

  // The coset with shift * 7 and the given log size.
  TwoAdicCoset disjoint_domain(std::size_t log_size) const;
  // `count` (a power of two) chunk domains; chunk i holds the points whose index is i mod count:
  // shift * g_k^i with log size k - log2(count).
  std::vector<TwoAdicCoset> split_domains(std::size_t count) const;
  // Chunk j of `count` receives rows j, j + count, j + 2 count, ... (height / count rows each).
  template <class T>
  static std::vector<RowMajorMatrix<T>> split_evaluations(const RowMajorMatrix<T>& evaluations,
                                                          std::size_t count);

  friend bool operator==(const TwoAdicCoset& a, const TwoAdicCoset& b) {
    return a.shift_ == b.shift_ && a.log_size_ == b.log_size_;
  }

 private:
  TwoAdicCoset(Goldilocks shift, Goldilocks shift_inverse, std::size_t log_size)
      : shift_(shift), shift_inverse_(shift_inverse), log_size_(log_size) {}

  Goldilocks shift_;
  Goldilocks shift_inverse_;
  std::size_t log_size_;
};

// Shift 1 and log size log2(height); the height must be a non-zero power of two ("Not a power of
// two") of at most 2^32.
TwoAdicCoset subgroup_domain_for_height(std::size_t height);
inline TwoAdicCoset natural_domain_for_height(std::size_t height) { return subgroup_domain_for_height(height); }
// The same domain per height, written into two lists at once.
std::pair<std::vector<TwoAdicCoset>, std::vector<TwoAdicCoset>> subgroup_domains_for_heights(
    std::span<const std::size_t> heights);
// Per domain, the subgroup of the same log size.
std::vector<TwoAdicCoset> subgroup_domains_for_log_heights(std::span<const TwoAdicCoset> domains);

// The quotient domain of a trace domain: shift 7 * shift, log size + log_quotient_degree.
inline TwoAdicCoset quotient_domain(const TwoAdicCoset& trace_domain, std::size_t log_quotient_degree) {
  return trace_domain.disjoint_domain(trace_domain.log_size() + log_quotient_degree);
}

struct QuotientDomainRequest {
  TwoAdicCoset trace_domain;
  std::size_t degree_bits = 0;
  std::size_t log_quotient_degree = 0;
};
// Per instance, the 2^log_quotient_degree chunks of the disjoint coset of log size
// degree_bits + log_quotient_degree.
std::vector<std::vector<TwoAdicCoset>> quotient_chunk_domains(std::span<const QuotientDomainRequest> instances);

// Row (r mod height) of a periodic table, columns [begin, end). A table without rows aborts.
std::vector<Goldilocks> periodic_row_values(const RowMajorMatrix<Goldilocks>& table,
                                            std::size_t row, std::size_t begin, std::size_t end);
// A column repeated cyclically to `length` entries; an empty column aborts.
std::vector<Goldilocks> repeat_cyclically(std::span<const Goldilocks> column, std::size_t length);

// Where a periodic column of m values (m a power of two, at most the domain's size) is
// interpolated for the value at z: the coset of log size log2(m) with shift s^(2^(k - l)), and the
// point z^(2^(k - l)).
std::pair<TwoAdicCoset, BinomialExtension> periodic_domain_and_point(const TwoAdicCoset& trace_domain,
                                                                     std::size_t m,
                                                                     const BinomialExtension& z);

template <class T>
std::vector<RowMajorMatrix<T>> TwoAdicCoset::split_evaluations(const RowMajorMatrix<T>& evaluations,
                                                               std::size_t count) {
  GQ_CHECK(count != 0, "attempt to divide by zero");
  const std::size_t width = evaluations.width();
  const std::size_t chunk_height = evaluations.height() / count;
  std::vector<RowMajorMatrix<T>> chunks;
  for (std::size_t j = 0; j < count; ++j) {
    std::vector<T> values;
    values.reserve(chunk_height * width);
    for (std::size_t r = 0; r < chunk_height; ++r) {
      const auto row = evaluations.row_slice(j + r * count);
      values.insert(values.end(), row.begin(), row.end());
    }
    chunks.emplace_back(values, width);
  }
  return chunks;
}

}  // namespace gq::field
