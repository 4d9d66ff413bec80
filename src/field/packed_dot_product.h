#pragma once
// Dot products of lane values with scalar coefficients, reduced once at the end: the folding of
// an AIR's base constraints with their alpha powers, where every constraint value meets one
// coefficient per extension coordinate.
//
// `packed_dot_product(values, coefficients)` returns, in every lane, sum_k values[k] * coefficients[k]
// as a canonical word. Instead of a reduction per product, each product is taken as its four
// 32 x 32-bit partial products (ll, lh, hl, hh, of weights 1, 2^32, 2^32 and 2^64), and each
// partial product is added to a wrapping 64-bit sum of its own while the carries out of that sum
// are counted; only the final sums and counts are reduced. The partial sums and counts, and so
// the result, are the same integers for every lane type: the portable forms (`Goldilocks`, one
// lane, and `PackedGoldilocksPortable`) are the oracle of the vector kernels word for word.
//
// The lane primitives come from the lane type's operations (`mul_low32`, `high32`,
// `add_count_carry`, detail/packed_goldilocks_avx2.h, detail/packed_goldilocks_avx512.h). The
// AVX2 kernel keeps its sums in the form x xor 2^63, whose signed comparison is the unsigned one
// of x, so that a carry costs one comparison.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "field/detail/packed_goldilocks_vector.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks_portable.h"
#include "platform/check.h"

namespace gq::field {

namespace detail {

// ll + 2^64 c_ll + 2^32 (lh + hl + 2^64 c_mid) + 2^64 (hh + 2^64 c_hh), reduced to a canonical word.
// A template over the lane type that asks, so that a kernel compiled for a wider instruction set
// has a copy of its own.
template <class P>
Goldilocks finish_dot(const DotSums& s) {
  const Goldilocks e32(std::uint64_t{1} << 32);
  const Goldilocks e64(goldilocks_epsilon);  // 2^64 mod p
  const Goldilocks low = Goldilocks(s.ll) + Goldilocks(s.carries_ll) * e64;
  const Goldilocks mid = Goldilocks(s.lh) + Goldilocks(s.hl) + Goldilocks(s.carries_mid) * e64;
  const Goldilocks high = Goldilocks(s.hh) + Goldilocks(s.carries_hh) * e64;
  return Goldilocks((low + mid * e32 + high * e64).as_canonical_u64());
}

// The sums of a vector state reduced in registers, every lane at once: words of the elements
// finish_dot gives, not canonical. With 2^64 = 2^32 - 1 (mod p) the sum is
// L + 2^32 M + (2^32 - 1) H = (L - H) + 2^32 (M + H), L, M and H the sums of weight 1, 2^32 and
// 2^64 with their carries folded in; a carry count times 2^32 - 1 is one 32 x 32-bit product, so
// the counts must stay below 2^32 (fewer than 2^32 terms). Four lanes of finish_dot one at a time
// cost more than the sums of a short row themselves.
template <class Ops>
GQ_ALWAYS_INLINE inline typename Ops::V finish_dot_lanes(const typename Ops::DotState& st) {
  using V = typename Ops::V;
  const V eps = Ops::broadcast(goldilocks_epsilon);
  const V l = Ops::add(Ops::dot_word(st.ll), Ops::mul_low32(st.carries_ll, eps));
  const V mid = Ops::add(Ops::add(Ops::dot_word(st.lh), Ops::dot_word(st.hl)), Ops::mul_low32(st.carries_mid, eps));
  const V h = Ops::add(Ops::dot_word(st.hh), Ops::mul_low32(st.carries_hh, eps));
  return Ops::add(Ops::sub(l, h), Ops::mul(Ops::add(mid, h), Ops::broadcast(std::uint64_t{1} << 32)));
}

// The sum += x step of one lane with its carry counted.
inline void add_count_carry_portable(std::uint64_t& sum, std::uint64_t& carries, std::uint64_t x) {
  sum += x;
  carries += sum < x ? 1 : 0;
}

inline void accumulate_portable(DotSums& s, std::uint64_t v, std::uint64_t c) {
  constexpr std::uint64_t low = 0xFFFFFFFFULL;
  const std::uint64_t vl = v & low, vh = v >> 32, cl = c & low, ch = c >> 32;
  add_count_carry_portable(s.ll, s.carries_ll, vl * cl);
  add_count_carry_portable(s.lh, s.carries_mid, vl * ch);
  add_count_carry_portable(s.hl, s.carries_mid, vh * cl);
  add_count_carry_portable(s.hh, s.carries_hh, vh * ch);
}

// The vector kernel over `Ops` (one register of Ops::WIDTH lanes per value).
template <class Ops, class P>
P dot_product_vector(std::span<const P> values, std::span<const Goldilocks> coefficients) {
  using V = typename Ops::V;
  typename Ops::DotState st = Ops::dot_start();
  for (std::size_t k = 0; k < values.size(); ++k) {
    const V v = values[k].raw();
    const V vh = Ops::high32(v);
    const V cl = Ops::broadcast(coefficients[k].word());
    const V ch = Ops::high32(cl);
    Ops::add_count_carry(st.ll, st.carries_ll, Ops::mul_low32(v, cl));
    Ops::add_count_carry(st.lh, st.carries_mid, Ops::mul_low32(v, ch));
    Ops::add_count_carry(st.hl, st.carries_mid, Ops::mul_low32(vh, cl));
    Ops::add_count_carry(st.hh, st.carries_hh, Ops::mul_low32(vh, ch));
  }
  std::array<Goldilocks, Ops::WIDTH> out;
  Ops::store(out.data(), finish_dot_lanes<Ops>(st));
  for (Goldilocks& x : out) x = x.canonical();
  return P::from_lanes(out);
}

}  // namespace detail

// sum_k values[k] * coefficients[k], lane by lane, canonical; both spans of one length (aborts
// with "dot product operands differ in length" otherwise).
template <class P>
P packed_dot_product(std::span<const P> values, std::span<const Goldilocks> coefficients) {
  GQ_CHECK(values.size() == coefficients.size(), "dot product operands differ in length");
  if constexpr (std::is_same_v<P, Goldilocks>) {
    detail::DotSums s;
    for (std::size_t k = 0; k < values.size(); ++k) detail::accumulate_portable(s, values[k].word(), coefficients[k].word());
    return detail::finish_dot<P>(s);
  } else if constexpr (std::is_same_v<P, PackedGoldilocksPortable>) {
    std::array<detail::DotSums, P::WIDTH> s{};
    for (std::size_t k = 0; k < values.size(); ++k) {
      for (std::size_t l = 0; l < P::WIDTH; ++l)
        detail::accumulate_portable(s[l], values[k].lane(l).word(), coefficients[k].word());
    }
    std::array<Goldilocks, P::WIDTH> out;
    for (std::size_t l = 0; l < P::WIDTH; ++l) out[l] = detail::finish_dot<P>(s[l]);
    return P::from_lanes(out);
  } else {
    return detail::dot_product_vector<typename P::Operations>(values, coefficients);
  }
}

}  // namespace gq::field
