/*
 * Builds tables of powers of two-adic roots of unity and keeps one growing table of their
 * inverses. The free builders produce fresh values, pairing a natural-order table with its
 * bit-reversed copy or choosing one order per layer. The cache reads its size under a shared lock,
 * builds a larger table with no lock held, and publishes it under the exclusive lock.
 */
#include "field/twiddle_cache.h"

#include "field/bit_reverse.h"
#include "field/powers.h"
#include "platform/check.h"

namespace gq::field {

namespace {

// root^0 .. root^(2^n / 2 - 1).
std::vector<Goldilocks> half_powers(std::size_t n, Goldilocks root) {
  // The count is 4 for n = 3 and 1 / 2 = 0 for n = 0, so log size 0 yields an empty table.
  return collect_powers(root, Goldilocks::one(), (std::size_t{1} << n) / 2);
}

TwiddlePair with_bit_reversed(std::vector<Goldilocks> natural) {
  TwiddlePair p;
  p.natural = std::move(natural);
  p.bit_reversed = p.natural;
  reverse_slice_index_bits(std::span<Goldilocks>(p.bit_reversed));
  return p;
}

}  // namespace

// Each builder takes the root of order 2^n before it sizes anything: the generator is what
// aborts on a log size above the two-adicity.
std::vector<Goldilocks> natural_twiddles_for_log_size(std::size_t n) {
  return half_powers(n, Goldilocks::two_adic_generator(n));
}

TwiddlePair twiddles_for_log_size(std::size_t n) { return with_bit_reversed(natural_twiddles_for_log_size(n)); }

TwiddlePair inverse_twiddles_for_log_size(std::size_t n) {
  return with_bit_reversed(half_powers(n, Goldilocks::two_adic_generator(n).inverse()));
}

CosetTwiddles coset_twiddles_for_log_size(std::size_t n, Goldilocks shift) {
  Goldilocks r = Goldilocks::two_adic_generator(n);
  // This is ceil(n / 2): n = 5 gives mid = 3, so vectors 0 and 1 are bit-reversed and vectors 2 to
  // 4 stay natural.
  const std::size_t mid = n - n / 2;
  CosetTwiddles out;
  out.reserve(n);
  Goldilocks s = shift;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      s = s.square();
      r = r.square();
    }
    std::vector<Goldilocks> v = collect_powers(r, s, (std::size_t{1} << n) >> (i + 1));
    if (n - 1 - i >= mid) reverse_slice_index_bits(std::span<Goldilocks>(v));
    out.push_back(std::move(v));
  }
  return out;
}

std::shared_ptr<const std::vector<std::vector<Goldilocks>>> TwiddleCache::inverse_table(std::size_t k) {
  std::size_t current;
  {
    std::shared_lock lock(mutex_);
    current = inverse_->size();
  }
  if (current < k) {
    const std::vector<Goldilocks> powers = natural_twiddles_for_log_size(k);
    auto table = std::make_shared<std::vector<std::vector<Goldilocks>>>();
    table->reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
      // f_i[j] = u^j for u = w_k^(2^i); inverse entry j = u^-j = -f_i[m - j] since u^m = -1.
      const std::size_t m = std::size_t{1} << (k - 1 - i);
      std::vector<Goldilocks> inv(m);
      inv[0] = Goldilocks::one();
      // For k = 3, i = 1, m is 2 and inv[1] = -powers[2] = -w^2, which is w^6 = (w^2)^-1 because
      // w^4 = -1. No field inversion is needed, and the index stays below 2^(k-1).
      for (std::size_t j = 1; j < m; ++j) inv[j] = -powers[(m - j) << i];
      reverse_slice_index_bits(std::span<Goldilocks>(inv));
      table->push_back(std::move(inv));
    }
    std::unique_lock lock(mutex_);
    // The size is tested again because another thread may have published meanwhile. Replacing only
    // a smaller table means it never shrinks, and handles given out earlier keep the old one
    // alive.
    if (inverse_->size() < k) inverse_ = std::move(table);
  }
  std::shared_lock lock(mutex_);
  GQ_CHECK(inverse_->size() >= k, "log_h exceeds inv_twiddles length");
  return inverse_;
}

std::size_t TwiddleCache::log_size() const {
  std::shared_lock lock(mutex_);
  return inverse_->size();
}

}  // namespace gq::field
