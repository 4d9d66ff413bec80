#pragma once
// The batched Tip5 rounds, written once over a vector-operations type V and instantiated by
// the AVX-512 kernel file (tip5_batch_avx512.cpp); with only sixteen registers, the AVX2 kernel
// runs its single-state rounds per state instead (tip5_batch_avx2.cpp).
//
// Layout: V::width independent states side by side, register k holding lane k of every state.
// Each step of a round then runs on whole registers without moving words between lanes, and a
// round offers twelve independent x^7 chains and sixteen independent convolution outputs, so the
// processor is never left waiting on one chain (the single-state kernel is bound by the latency
// of its chain). States are transposed into this layout when they are loaded and out of it when
// they are stored; absorbed chunks are transposed as they are read from their rows.
//
// V provides, on registers `Int` (V::width 64-bit words) and `Real` (V::width doubles):
//   canonical(x)                  x mod p, canonical
//   lookup(x)                     the byte S-box on every byte of canonical words
//   mul(a, b), square(a)          some 64-bit word congruent to the product, for any words
//   low_half(x), high_half(x)     the 32-bit halves as exact doubles
//   add, sub, broadcast, fmadd(a, c, acc) = a * c + acc
//   join(high, low)               tip5_real_tables.h: a word congruent to high 2^32 + low minus
//                                 the decoding excess, for exact integer sums below 2^52
//   load_states(states, s)        s[k] = lane k of the V::width states at `states` (16 words each)
//   store_states(states, s)       the inverse (s is clobbered)
//   load_chunk(rows, offset, s)   s[k] = word offset + k of every row, k < 10

#include <cstddef>
#include <cstdint>

#include "hash/detail/tip5_real_tables.h"
#include "hash/tip5_constants.h"
#include "platform/inline.h"

namespace gq::hash::detail {

template <class V>
struct Tip5BatchRounds {
  using Int = typename V::Int;
  using Real = typename V::Real;

  // x^7 on lanes 4-15 as x^2, x^3 = x^2 x, x^4 = (x^2)^2, x^7 = x^4 x^3, each step written for a
  // few lanes side by side so that independent products sit together in the instruction stream.
  GQ_ALWAYS_INLINE static inline void power7_layer(Int* s) {
    constexpr int group = 4;
#pragma GCC unroll 3
    for (int g = 4; g < 16; g += group) {
      Int x2[group], x3[group], x4[group];
#pragma GCC unroll 4
      for (int i = 0; i < group; ++i) x2[i] = V::square(s[g + i]);
#pragma GCC unroll 4
      for (int i = 0; i < group; ++i) x3[i] = V::mul(x2[i], s[g + i]);
#pragma GCC unroll 4
      for (int i = 0; i < group; ++i) x4[i] = V::square(x2[i]);
#pragma GCC unroll 4
      for (int i = 0; i < group; ++i) s[g + i] = V::mul(x4[i], x3[i]);
    }
  }

  // The circulant product of one 32-bit half (x: 16 lanes as doubles) plus its start.
  GQ_ALWAYS_INLINE static inline void convolve(const Real* x, const double* start, Real* out) {
    const Tip5RealTables& t = tip5_real_tables;
    Real a[8], b[8], cyc[8], neg[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      a[j] = V::add(x[j], x[j + 8]);
      b[j] = V::sub(x[j], x[j + 8]);
      cyc[j] = V::broadcast(start[j]);
      neg[j] = V::broadcast(start[8 + j]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        cyc[i] = V::fmadd(a[j], t.cyclic[j][i], cyc[i]);
        neg[i] = V::fmadd(b[j], t.negacyclic[j][i], neg[i]);
      }
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      out[i] = V::add(cyc[i], neg[i]);
      out[i + 8] = V::sub(cyc[i], neg[i]);
    }
  }

  // One round on lanes 0-3 canonical; lanes 0-3 come out canonical (the next S-box reads their
  // bytes), the others too when `Last`.
  template <bool Last>
  GQ_ALWAYS_INLINE static inline void round(Int* s, std::size_t r) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) s[i] = V::lookup(s[i]);
    power7_layer(s);
    Real halves[16], low[16], high[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) halves[i] = V::low_half(s[i]);
    convolve(halves, tip5_real_tables.start[r][0], low);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) halves[i] = V::high_half(s[i]);
    convolve(halves, tip5_real_tables.start[r][1], high);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) s[i] = V::join(high[i], low[i]);
#pragma GCC unroll 16
    for (int i = 0; i < (Last ? 16 : 4); ++i) s[i] = V::canonical(s[i]);
  }

  // The five rounds; lanes 0-3 canonical in, every lane canonical out.
  GQ_ADDRESS_UNCHECKED static inline void rounds(Int* s) {
    for (std::size_t r = 0; r + 1 < tip5_rounds; ++r) round<false>(s, r);
    round<true>(s, tip5_rounds - 1);
  }

  // Permutes V::width states (any words) in place; canonical out.
  static void permute(std::uint64_t* states) {
    Int s[16];
    V::load_states(states, s);
    for (int i = 0; i < 4; ++i) s[i] = V::canonical(s[i]);
    rounds(s);
    V::store_states(states, s);
  }

  // Overwrite-mode absorption into V::width states (any words): for each of `chunks` chunks, the
  // next tip5_rate words of row k (any words) overwrite lanes 0-9 of state k, then all are
  // permuted. The states stay in registers between chunks.
  static void absorb(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
    Int s[16];
    V::load_states(states, s);
    for (std::size_t c = 0; c < chunks; ++c) {
      V::load_chunk(rows, c * tip5_rate, s);
      for (int i = 0; i < 4; ++i) s[i] = V::canonical(s[i]);
      rounds(s);
    }
    V::store_states(states, s);
  }
};

}  // namespace gq::hash::detail
