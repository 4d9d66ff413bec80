#pragma once
// The vector DFT butterflies (see detail/dft_butterfly_portable.h), written once over a lane set
// `L`: `DftLanesAvx2` (detail/dft_lanes_avx2.h) and `DftLanesAvx512` (detail/dft_lanes_avx512.h),
// each included only by the files compiled for its instruction set. They return canonical words,
// as `DftButterflyPortable` does, so every kernel agrees with it word for word. Every template
// here takes the lane set among its parameters, so that each instruction set's files compile
// copies of their own (the values a run leaves over go through `DftButterflyScalar<L>`).
//
// A lane set is a struct of static, forced-inline operations on `L::V`, a register of
// `L::WIDTH` values:
// - `L::Constants` (built once per call, its members hoisted by the caller's loops),
//   `L::Twiddle` and `L::twiddle(t)`: a factor broadcast to every lane in the form `mul` wants;
// - `load(p)` and `store(p, v)`, unaligned; with `L::masked_tail`, also `load_first(p, n)` and
//   `store_first(p, v, n)` for the first n < WIDTH values (the rest of the register is zero and
//   nothing else is touched); without it the last len % WIDTH values of a run go through the
//   portable twin;
// - `store_past_cache(p, v)`, p aligned to a register: a non-temporal store, which other threads
//   see only after `store_fence()`;
// - the values inside a butterfly are canonical and kept in the lane set's working form (AVX2:
//   x xor 2^63, whose signed comparisons are the unsigned ones of x; AVX-512: x itself):
//   `enter(x, k)` takes a canonical x to it, `enter_input<CanonIn>(x, k)` an input (any word when
//   CanonIn), `leave(w, k)` takes it back;
// - `mul(b, t, k)`: b * t for any word b, canonical, in working form; `mul_root4(x, k)` and
//   `mul_2pow24(x, k)`: x * 2^48 and x * 2^24 for canonical x, by shifts, in working form;
// - `add_sub(a, m, sum, diff, k)`: a + m and a - m from working forms, canonical;
//   `add_sub_w` the same with results in working form.
//
// The radix-8 and radix-4 steps fold the roots of unity of their inner stages into shifts (see
// the portable twin): -2^24 and -2^72 as factors swap a sum and a difference instead of negating.

#include <cstddef>
#include <cstdint>

#include "field/detail/dft_butterfly_portable.h"
#include "field/goldilocks.h"
#include "platform/inline.h"

namespace gq::field::detail {

// Two registers of a lane set L as one value of 2 WIDTH lanes: every operation is applied to both
// halves, one after the other, so that a butterfly's instructions for the two interleave. One
// product is a long chain of dependent instructions; two independent chains side by side keep
// the vector units busy where one leaves them waiting (even at the cost of spilled registers:
// AVX2's sixteen do not hold two radix-8 butterflies).
template <class L>
struct DftLanesPair {
  using Half = typename L::V;
  struct V {
    Half a, b;
  };
  static constexpr std::size_t WIDTH = 2 * L::WIDTH;
  using Constants = typename L::Constants;
  using Twiddle = typename L::Twiddle;

  GQ_ALWAYS_INLINE static V load(const Goldilocks* p) { return {L::load(p), L::load(p + L::WIDTH)}; }
  GQ_ALWAYS_INLINE static void store(Goldilocks* p, V v) {
    L::store(p, v.a);
    L::store(p + L::WIDTH, v.b);
  }
  GQ_ALWAYS_INLINE static V enter(V x, const Constants& k) { return {L::enter(x.a, k), L::enter(x.b, k)}; }
  GQ_ALWAYS_INLINE static V leave(V x, const Constants& k) { return {L::leave(x.a, k), L::leave(x.b, k)}; }
  template <bool CanonIn>
  GQ_ALWAYS_INLINE static V enter_input(V x, const Constants& k) {
    return {L::template enter_input<CanonIn>(x.a, k), L::template enter_input<CanonIn>(x.b, k)};
  }
  GQ_ALWAYS_INLINE static V mul(V x, const Twiddle& t, const Constants& k) {
    return {L::mul(x.a, t, k), L::mul(x.b, t, k)};
  }
  GQ_ALWAYS_INLINE static V mul_root4(V x, const Constants& k) {
    return {L::mul_root4(x.a, k), L::mul_root4(x.b, k)};
  }
  GQ_ALWAYS_INLINE static V mul_2pow24(V x, const Constants& k) {
    return {L::mul_2pow24(x.a, k), L::mul_2pow24(x.b, k)};
  }
  GQ_ALWAYS_INLINE static void add_sub(V a, V m, V& sum, V& diff, const Constants& k) {
    L::add_sub(a.a, m.a, sum.a, diff.a, k);
    L::add_sub(a.b, m.b, sum.b, diff.b, k);
  }
  GQ_ALWAYS_INLINE static void add_sub_w(V a, V m, V& sum, V& diff, const Constants& k) {
    L::add_sub_w(a.a, m.a, sum.a, diff.a, k);
    L::add_sub_w(a.b, m.b, sum.b, diff.b, k);
  }
};

// Where one iteration of a kernel loop reads and writes: whole registers of lane set M, or the
// first n values of a run's last partial register.
template <class M>
struct WholeLanes {
  GQ_ALWAYS_INLINE static typename M::V load(const Goldilocks* p) { return M::load(p); }
  GQ_ALWAYS_INLINE static void store(Goldilocks* p, typename M::V v) { M::store(p, v); }
};

template <class M>
struct FirstLanes {
  std::size_t n;
  GQ_ALWAYS_INLINE typename M::V load(const Goldilocks* p) const { return M::load_first(p, n); }
  GQ_ALWAYS_INLINE void store(Goldilocks* p, typename M::V v) const { M::store_first(p, v, n); }
};

// Runs step.operator()<M>(i, io) over a run of len values of R rows: on pairs of registers
// (M = DftLanesPair<L>) while two fit, then on a single register (M = L), then on the values left
// over: through a partial register when the lane set has masked loads, otherwise through
// portable(in + i, out + i, len - i) with the rows advanced. Each step loads all its rows before
// it stores: in place, stores would otherwise hold back the loads that follow them.
template <class L, std::size_t R, class Step, class Portable>
GQ_ALWAYS_INLINE inline void vector_run(const Goldilocks* const in[R], Goldilocks* const out[R],
                                              std::size_t len, Step&& step, Portable&& portable) {
  using Pair = DftLanesPair<L>;
  constexpr std::size_t w = L::WIDTH;
  std::size_t i = 0;
  for (; i + 2 * w <= len; i += 2 * w) step.template operator()<Pair>(i, WholeLanes<Pair>{});
  for (; i + w <= len; i += w) step.template operator()<L>(i, WholeLanes<L>{});
  if (i == len) return;
  if constexpr (L::masked_tail) {
    step.template operator()<L>(i, FirstLanes<L>{len - i});
  } else {
    const Goldilocks* tail_in[R];
    Goldilocks* tail_out[R];
    for (std::size_t j = 0; j < R; ++j) {
      tail_in[j] = in[j] + i;
      tail_out[j] = out[j] + i;
    }
    portable(tail_in, tail_out, len - i);
  }
}

// What a radix-8 butterfly keeps at hand: local copies of its row pointers (stores through the
// rows could otherwise alias the arrays) and the seven twiddles t^1..t^7.
template <class L>
struct VectorRadix8Rows {
  const Goldilocks* in[8];
  Goldilocks* out[8];
  typename L::Twiddle w[7];

  GQ_ALWAYS_INLINE VectorRadix8Rows(const Goldilocks* const rows_in[8], Goldilocks* const rows_out[8],
                                          const Goldilocks* tk) {
    for (std::size_t j = 0; j < 8; ++j) {
      in[j] = rows_in[j];
      out[j] = rows_out[j];
    }
    for (std::size_t j = 0; j < 7; ++j) w[j] = L::twiddle(tk[j]);
  }
};

template <class L>
struct DftButterflyVector {
  using K = typename L::Constants;

  // The portable copy of a finished strip into its matrix. When every row segment is
  // whole 64-byte lines (the destination aligned to a line, its stride and `cols` multiples of
  // eight) it goes past the cache: the rows lie a page or more apart in a matrix many times the
  // cache, read back only by a later pass, and an ordinary store would first read each line it
  // overwrites. A fence ends the copy, so that whoever joins the strip's task reads the words.
  static void store_rows(const Goldilocks* src, std::size_t cols, std::size_t rows, Goldilocks* dst,
                         std::size_t dst_stride) {
    constexpr std::size_t line = 8;
    static_assert(line % L::WIDTH == 0);
    const bool whole_lines = reinterpret_cast<std::uintptr_t>(dst) % (line * sizeof(Goldilocks)) == 0 &&
                             dst_stride % line == 0 && cols % line == 0;
    if (!whole_lines) {
      DftButterflyScalar<L>::store_rows(src, cols, rows, dst, dst_stride);
      return;
    }
    for (std::size_t r = 0; r < rows; ++r) {
      const Goldilocks* from = src + r * cols;
      Goldilocks* to = dst + r * dst_stride;
      for (std::size_t c = 0; c < cols; c += L::WIDTH) L::store_past_cache(to + c, L::load(from + c));
    }
    L::store_fence();
  }

  template <bool CanonIn>
  GQ_ALWAYS_INLINE static void ct2(const Goldilocks* const in[2], Goldilocks* const out[2],
                                         std::size_t len, Goldilocks t) {
    const K k;
    const typename L::Twiddle tw = L::twiddle(t);
    const Goldilocks *x = in[0], *y = in[1];
    Goldilocks *a = out[0], *b = out[1];
    vector_run<L, 2>(
        in, out, len,
        [&]<class M>(std::size_t i, const auto& io) GQ_ALWAYS_INLINE_LAMBDA {
          typename M::V sum, diff;
          M::add_sub(M::template enter_input<CanonIn>(io.load(x + i), k), M::mul(io.load(y + i), tw, k), sum, diff,
                     k);
          io.store(a + i, sum);
          io.store(b + i, diff);
        },
        [&](const Goldilocks* const* xs, Goldilocks* const* ys, std::size_t n) {
          DftButterflyScalar<L>::template ct2<CanonIn>(xs, ys, n, t);
        });
  }

  template <bool CanonIn, bool Scaled>
  GQ_ALWAYS_INLINE static void gs2(const Goldilocks* const in[2], Goldilocks* const out[2],
                                         std::size_t len, Goldilocks t, Goldilocks c) {
    const K k;
    const typename L::Twiddle tw = L::twiddle(t);
    const typename L::Twiddle tc = L::twiddle(c);
    const Goldilocks *x = in[0], *y = in[1];
    Goldilocks *a = out[0], *b = out[1];
    vector_run<L, 2>(
        in, out, len,
        [&]<class M>(std::size_t i, const auto& io) GQ_ALWAYS_INLINE_LAMBDA {
          typename M::V sum, diff;
          M::add_sub(M::template enter_input<CanonIn>(io.load(x + i), k),
                     M::template enter_input<CanonIn>(io.load(y + i), k), sum, diff, k);
          if constexpr (Scaled) sum = M::leave(M::mul(sum, tc, k), k);
          io.store(a + i, sum);
          io.store(b + i, M::leave(M::mul(diff, tw, k), k));
        },
        [&](const Goldilocks* const* xs, Goldilocks* const* ys, std::size_t n) {
          DftButterflyScalar<L>::template gs2<CanonIn, Scaled>(xs, ys, n, t, c);
        });
  }

  template <bool CanonIn>
  GQ_ALWAYS_INLINE static void ct4(const Goldilocks* const in[4], Goldilocks* const out[4],
                                         std::size_t len, Goldilocks t1, Goldilocks t2, Goldilocks t3) {
    const K k;
    const typename L::Twiddle w1 = L::twiddle(t1), w2 = L::twiddle(t2), w3 = L::twiddle(t3);
    // Local copies: stores through the rows could otherwise alias the pointer arrays.
    const Goldilocks *i0 = in[0], *i1 = in[1], *i2 = in[2], *i3 = in[3];
    Goldilocks *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
    vector_run<L, 4>(
        in, out, len,
        [&]<class M>(std::size_t i, const auto& io) GQ_ALWAYS_INLINE_LAMBDA {
          using V = typename M::V;
          const V a0 = io.load(i0 + i), a1 = io.load(i1 + i);
          const V a2 = io.load(i2 + i), a3 = io.load(i3 + i);
          const V a0_w = M::template enter_input<CanonIn>(a0, k);
          const V b1_w = M::mul(a1, w1, k);
          const V b2_w = M::mul(a2, w2, k);
          const V b3_w = M::mul(a3, w3, k);
          V s02_w, d02_w, s13, d13;
          M::add_sub_w(a0_w, b2_w, s02_w, d02_w, k);
          M::add_sub(b1_w, b3_w, s13, d13, k);
          const V e13_w = M::mul_root4(d13, k);
          V y0, y1, y2, y3;
          M::add_sub(s02_w, M::enter(s13, k), y0, y1, k);
          M::add_sub(d02_w, e13_w, y2, y3, k);
          io.store(o0 + i, y0);
          io.store(o1 + i, y1);
          io.store(o2 + i, y2);
          io.store(o3 + i, y3);
        },
        [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
          DftButterflyScalar<L>::template ct4<CanonIn>(x, y, n, t1, t2, t3);
        });
  }

  template <bool CanonIn, bool Scaled>
  GQ_ALWAYS_INLINE static void gs4(const Goldilocks* const in[4], Goldilocks* const out[4],
                                         std::size_t len, Goldilocks t1, Goldilocks t2, Goldilocks t3,
                                         Goldilocks c) {
    const K k;
    const typename L::Twiddle w1 = L::twiddle(t1), w2 = L::twiddle(t2), w3 = L::twiddle(t3), wc = L::twiddle(c);
    const Goldilocks *i0 = in[0], *i1 = in[1], *i2 = in[2], *i3 = in[3];
    Goldilocks *o0 = out[0], *o1 = out[1], *o2 = out[2], *o3 = out[3];
    vector_run<L, 4>(
        in, out, len,
        [&]<class M>(std::size_t i, const auto& io) GQ_ALWAYS_INLINE_LAMBDA {
          using V = typename M::V;
          auto load = [&](const Goldilocks* row) GQ_ALWAYS_INLINE_LAMBDA {
            return M::template enter_input<CanonIn>(io.load(row + i), k);
          };
          const V y0_w = load(i0), y1_w = load(i1), y2_w = load(i2), y3_w = load(i3);
          V s01_w, d01_w, s23, d32;
          M::add_sub_w(y0_w, y1_w, s01_w, d01_w, k);
          M::add_sub(y3_w, y2_w, s23, d32, k);
          // (y2 - y3) / 2^48 = (y3 - y2) * 2^48, since 2^96 = -1.
          const V q_w = M::mul_root4(d32, k);
          V z0, t02, u, v;
          M::add_sub(s01_w, M::enter(s23, k), z0, t02, k);
          M::add_sub(d01_w, q_w, u, v, k);
          if constexpr (Scaled) z0 = M::leave(M::mul(z0, wc, k), k);
          io.store(o0 + i, z0);
          io.store(o1 + i, M::leave(M::mul(u, w1, k), k));
          io.store(o2 + i, M::leave(M::mul(t02, w2, k), k));
          io.store(o3 + i, M::leave(M::mul(v, w3, k), k));
        },
        [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
          DftButterflyScalar<L>::template gs4<CanonIn, Scaled>(x, y, n, t1, t2, t3, c);
        });
  }

  // Eight rows scaled by t^1..t^7 (tk), then three stages whose own factors are roots of unity
  // of order 8: 2^48, -2^24 and -2^72, multiplied by shifts.
  template <bool CanonIn>
  GQ_ALWAYS_INLINE static void ct8(const Goldilocks* const in[8], Goldilocks* const out[8],
                                         std::size_t len, const Goldilocks* tk) {
    const K k;
    const VectorRadix8Rows<L> rows(in, out, tk);
    const auto& ip = rows.in;
    const auto& op = rows.out;
    const auto& w = rows.w;
    vector_run<L, 8>(
        ip, op, len,
        [&]<class M>(std::size_t i, const auto& io) GQ_ALWAYS_INLINE_LAMBDA {
          using V = typename M::V;
          const V b0_w = M::template enter_input<CanonIn>(io.load(ip[0] + i), k);
          const V b4_w = M::mul(io.load(ip[4] + i), w[3], k);
          V u0_w, u4_w;
          M::add_sub_w(b0_w, b4_w, u0_w, u4_w, k);
          const V b2_w = M::mul(io.load(ip[2] + i), w[1], k);
          const V b6_w = M::mul(io.load(ip[6] + i), w[5], k);
          V u2, u6;
          M::add_sub(b2_w, b6_w, u2, u6, k);
          const V b1_w = M::mul(io.load(ip[1] + i), w[0], k);
          const V b5_w = M::mul(io.load(ip[5] + i), w[4], k);
          V u1_w, u5_w;
          M::add_sub_w(b1_w, b5_w, u1_w, u5_w, k);
          const V b3_w = M::mul(io.load(ip[3] + i), w[2], k);
          const V b7_w = M::mul(io.load(ip[7] + i), w[6], k);
          V u3, u7;
          M::add_sub(b3_w, b7_w, u3, u7, k);

          V v0_w, v2_w, v1, v3, v4_w, v6_w, v5, v7;
          M::add_sub_w(u0_w, M::enter(u2, k), v0_w, v2_w, k);
          M::add_sub(u1_w, M::enter(u3, k), v1, v3, k);
          M::add_sub_w(u4_w, M::mul_root4(u6, k), v4_w, v6_w, k);
          M::add_sub(u5_w, M::mul_root4(u7, k), v5, v7, k);

          V y0, y1, y2, y3, y4, y5, y6, y7;
          M::add_sub(v0_w, M::enter(v1, k), y0, y1, k);
          M::add_sub(v2_w, M::mul_root4(v3, k), y2, y3, k);
          M::add_sub(v4_w, M::mul_2pow24(v5, k), y5, y4, k);
          const V m7_w = M::mul_root4(M::leave(M::mul_2pow24(v7, k), k), k);
          M::add_sub(v6_w, m7_w, y7, y6, k);
          io.store(op[0] + i, y0);
          io.store(op[1] + i, y1);
          io.store(op[2] + i, y2);
          io.store(op[3] + i, y3);
          io.store(op[4] + i, y4);
          io.store(op[5] + i, y5);
          io.store(op[6] + i, y6);
          io.store(op[7] + i, y7);
        },
        [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
          DftButterflyScalar<L>::template ct8<CanonIn>(x, y, n, tk);
        });
  }

  // The inverse of ct8: sums and differences with the inverse roots -2^48, 2^72 and 2^24 as
  // factors (shifts; -2^48 swaps a sum and a difference), then the seven products by t^k.
  template <bool CanonIn, bool Scaled>
  GQ_ALWAYS_INLINE static void gs8(const Goldilocks* const in[8], Goldilocks* const out[8],
                                         std::size_t len, const Goldilocks* tk, Goldilocks c) {
    const K k;
    const VectorRadix8Rows<L> rows(in, out, tk);
    const auto& ip = rows.in;
    const auto& op = rows.out;
    const auto& w = rows.w;
    const typename L::Twiddle wc = L::twiddle(c);
    vector_run<L, 8>(
        ip, op, len,
        [&]<class M>(std::size_t i, const auto& io) GQ_ALWAYS_INLINE_LAMBDA {
          using V = typename M::V;
          auto load = [&](const Goldilocks* row) GQ_ALWAYS_INLINE_LAMBDA {
            return M::template enter_input<CanonIn>(io.load(row + i), k);
          };
          V s0_w, d0_w, s2, d1, s4, d2, s6, d3;
          M::add_sub_w(load(ip[0]), load(ip[1]), s0_w, d0_w, k);
          M::add_sub(load(ip[2]), load(ip[3]), s2, d1, k);
          M::add_sub(load(ip[4]), load(ip[5]), s4, d2, k);
          M::add_sub(load(ip[6]), load(ip[7]), s6, d3, k);

          // d0 + d1 / r4 = d0 - 2^48 d1, and d0 - d1 / r4.
          V a_alt_w, a_w;
          M::add_sub_w(d0_w, M::mul_root4(d1, k), a_alt_w, a_w, k);
          const V q_w = M::mul_root4(M::leave(M::mul_2pow24(d2, k), k), k);
          V b, b_diff;
          M::add_sub(q_w, M::mul_2pow24(d3, k), b, b_diff, k);
          V z1, z5, z7, z3;
          M::add_sub(a_w, M::enter(b, k), z1, z5, k);
          M::add_sub(a_alt_w, M::mul_root4(b_diff, k), z7, z3, k);

          V s02_w, d02_w, s46, d46;
          M::add_sub_w(s0_w, M::enter(s2, k), s02_w, d02_w, k);
          M::add_sub(M::enter(s4, k), M::enter(s6, k), s46, d46, k);
          V z0, z4, z6, z2;
          M::add_sub(s02_w, M::enter(s46, k), z0, z4, k);
          M::add_sub(d02_w, M::mul_root4(d46, k), z6, z2, k);

          if constexpr (Scaled) z0 = M::leave(M::mul(z0, wc, k), k);
          io.store(op[0] + i, z0);
          io.store(op[1] + i, M::leave(M::mul(z1, w[0], k), k));
          io.store(op[2] + i, M::leave(M::mul(z2, w[1], k), k));
          io.store(op[3] + i, M::leave(M::mul(z3, w[2], k), k));
          io.store(op[4] + i, M::leave(M::mul(z4, w[3], k), k));
          io.store(op[5] + i, M::leave(M::mul(z5, w[4], k), k));
          io.store(op[6] + i, M::leave(M::mul(z6, w[5], k), k));
          io.store(op[7] + i, M::leave(M::mul(z7, w[6], k), k));
        },
        [&](const Goldilocks* const* x, Goldilocks* const* y, std::size_t n) {
          DftButterflyScalar<L>::template gs8<CanonIn, Scaled>(x, y, n, tk, c);
        });
  }
};

}  // namespace gq::field::detail
