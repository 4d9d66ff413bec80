#pragma once
// The portable fast Tip5 rounds on raw 64-bit words: canonical lanes in, canonical lanes out
// (the public entry points reduce first).
//
// Products use a Montgomery reduction (a * b * 2^-64 mod p) applied straight to the canonical
// words. x^7 takes four such products and so carries a factor 2^-384, which is 1 because
// 2^192 = 1 mod p. The linear layer convolves the low and high 32-bit halves of the lanes
// separately in 64-bit integers (coefficients are below 2^16, so each result stays below 2^52)
// and reduces once per lane.

#include <array>
#include <cstdint>

#include "hash/tip5_constants.h"
#include "platform/inline.h"

namespace gq::hash::detail {

using field::u128;

// The corrections below are written as masks, not branches: their conditions are data-dependent
// coin flips that a branch predictor cannot learn.

// Canonical a + b for canonical a, b.
inline std::uint64_t tip5_add_canonical(std::uint64_t a, std::uint64_t b) {
  std::uint64_t s;
  const bool carry = __builtin_add_overflow(a, b, &s);
  s += -static_cast<std::uint32_t>(carry);  // + 2^64 - p; cannot carry again
  return s - (s >= tip5_modulus ? tip5_modulus : 0);
}

// x * 2^-64 mod p for x < p * 2^64; canonical result. With m = x_lo * p^-1 mod 2^64 (and
// p^-1 = 1 + 2^32 mod 2^64), x - m * p is divisible by 2^64, and the high word of m * p is
// m - (m >> 32) - (borrow of its low word), the borrow being the carry of x_lo + (x_lo << 32).
inline std::uint64_t monty_reduce(u128 x) {
  const auto lo = static_cast<std::uint64_t>(x);
  const auto hi = static_cast<std::uint64_t>(x >> 64);
  std::uint64_t m;
  const bool carry = __builtin_add_overflow(lo, lo << 32, &m);
  const std::uint64_t mp_hi = m - (m >> 32) - static_cast<std::uint64_t>(carry);
  std::uint64_t r;
  const bool borrow = __builtin_sub_overflow(hi, mp_hi, &r);
  return r - -static_cast<std::uint32_t>(borrow);  // r + p mod 2^64
}

inline std::uint64_t monty_mul(std::uint64_t a, std::uint64_t b) {
  return monty_reduce(static_cast<u128>(a) * b);
}

// Canonical value of a word below 2^85 given as hi * 2^32 + lo with hi, lo < 2^53.
inline std::uint64_t reduce_split(std::uint64_t hi, std::uint64_t lo) {
  const u128 v = (static_cast<u128>(hi) << 32) + lo;
  const auto v_lo = static_cast<std::uint64_t>(v);
  const auto v_hi = static_cast<std::uint64_t>(v >> 64);  // below 2^21
  std::uint64_t r;
  const bool carry = __builtin_add_overflow(v_lo, v_hi * 0xFFFFFFFFULL, &r);
  r += -static_cast<std::uint32_t>(carry);
  return r - (r >= tip5_modulus ? tip5_modulus : 0);
}

inline std::uint64_t tip5_split_and_lookup(std::uint64_t x) {
  std::uint64_t r = 0;
  for (unsigned k = 0; k < 8; ++k) {
    r |= static_cast<std::uint64_t>(tip5_lookup_table[(x >> (8 * k)) & 0xFF]) << (8 * k);
  }
  return r;
}

// Rotated columns: tip5_mds_rotations[j][i] = c[(i - j) mod 16], so that the linear layer is
// out = sum_j s[j] * rotation j (the form the vector kernel uses).
inline constexpr auto tip5_mds_rotations = [] {
  std::array<std::array<std::uint64_t, tip5_state_width>, tip5_state_width> m{};
  for (std::size_t j = 0; j < tip5_state_width; ++j)
    for (std::size_t i = 0; i < tip5_state_width; ++i)
      m[j][i] = tip5_mds_column[(i + tip5_state_width - j) % tip5_state_width];
  return m;
}();

// Cyclic convolution of length N with fewer products than the 256 of the schoolbook form:
// x^N - 1 = (x^(N/2) - 1)(x^(N/2) + 1) splits it into a cyclic and a negacyclic half
// (recombined exactly: both sums are even), and the negacyclic half is a Karatsuba product
// folded by x^(N/2) = -1. For N = 16 that is 41 products. Operands are the 32-bit halves of the
// lanes and the coefficients (below 2^16); every intermediate stays far below 2^63.
template <std::size_t N>
struct Tip5Convolution {
  using i64 = std::int64_t;

  // f = a * b as polynomials (2N - 1 coefficients).
  GQ_ALWAYS_INLINE static inline void product(const i64* a, const i64* b, i64* f) {
    if constexpr (N == 1) {
      f[0] = a[0] * b[0];
    } else {
      constexpr std::size_t h = N / 2;
      i64 as[h], bs[h], p0[2 * h - 1], p1[2 * h - 1], p2[2 * h - 1];
      for (std::size_t i = 0; i < h; ++i) {
        as[i] = a[i] + a[i + h];
        bs[i] = b[i] + b[i + h];
      }
      Tip5Convolution<h>::product(a, b, p0);
      Tip5Convolution<h>::product(a + h, b + h, p2);
      Tip5Convolution<h>::product(as, bs, p1);
      for (std::size_t i = 0; i < 2 * N - 1; ++i) f[i] = 0;
      for (std::size_t i = 0; i < 2 * h - 1; ++i) {
        f[i] += p0[i];
        f[i + h] += p1[i] - p0[i] - p2[i];
        f[i + N] += p2[i];
      }
    }
  }

  // r = a * b mod x^N + 1.
  GQ_ALWAYS_INLINE static inline void negacyclic(const i64* a, const i64* b, i64* r) {
    i64 f[2 * N - 1];
    product(a, b, f);
    for (std::size_t i = 0; i + 1 < N; ++i) r[i] = f[i] - f[i + N];
    r[N - 1] = f[N - 1];
  }

  // r = a * b mod x^N - 1.
  GQ_ALWAYS_INLINE static inline void cyclic(const i64* a, const i64* b, i64* r) {
    if constexpr (N == 1) {
      r[0] = a[0] * b[0];
    } else {
      constexpr std::size_t h = N / 2;
      i64 ap[h], am[h], bp[h], bm[h], cp[h], cm[h];
      for (std::size_t i = 0; i < h; ++i) {
        ap[i] = a[i] + a[i + h];
        am[i] = a[i] - a[i + h];
        bp[i] = b[i] + b[i + h];
        bm[i] = b[i] - b[i + h];
      }
      Tip5Convolution<h>::cyclic(ap, bp, cp);
      Tip5Convolution<h>::negacyclic(am, bm, cm);
      for (std::size_t i = 0; i < h; ++i) {
        r[i] = (cp[i] + cm[i]) / 2;
        r[i + h] = (cp[i] - cm[i]) / 2;
      }
    }
  }
};

// The coefficients as the signed operands of the convolution.
inline constexpr auto tip5_mds_column_i64 = [] {
  std::array<std::int64_t, tip5_state_width> c{};
  for (std::size_t i = 0; i < tip5_state_width; ++i) c[i] = static_cast<std::int64_t>(tip5_mds_column[i]);
  return c;
}();

inline void tip5_linear_layer_fast(std::uint64_t* s) {
  std::int64_t lo[tip5_state_width], hi[tip5_state_width], rl[tip5_state_width], rh[tip5_state_width];
  for (std::size_t i = 0; i < tip5_state_width; ++i) {
    lo[i] = static_cast<std::int64_t>(s[i] & 0xFFFFFFFFULL);
    hi[i] = static_cast<std::int64_t>(s[i] >> 32);
  }
  Tip5Convolution<tip5_state_width>::cyclic(lo, tip5_mds_column_i64.data(), rl);
  Tip5Convolution<tip5_state_width>::cyclic(hi, tip5_mds_column_i64.data(), rh);
  for (std::size_t i = 0; i < tip5_state_width; ++i)
    s[i] = reduce_split(static_cast<std::uint64_t>(rh[i]), static_cast<std::uint64_t>(rl[i]));
}

inline void tip5_rounds_portable(std::uint64_t* s) {
  for (std::size_t r = 0; r < tip5_rounds; ++r) {
    for (std::size_t i = 0; i < tip5_lookup_lanes; ++i) s[i] = tip5_split_and_lookup(s[i]);
    for (std::size_t i = tip5_lookup_lanes; i < tip5_state_width; ++i) {
      const std::uint64_t x = s[i];
      const std::uint64_t x2 = monty_mul(x, x);
      const std::uint64_t x4 = monty_mul(x2, x2);
      const std::uint64_t x3 = monty_mul(x2, x);
      s[i] = monty_mul(x4, x3);
    }
    tip5_linear_layer_fast(s);
    for (std::size_t i = 0; i < tip5_state_width; ++i)
      s[i] = tip5_add_canonical(s[i], tip5_round_constants[r][i]);
  }
}

}  // namespace gq::hash::detail
