/*
 * Turns the operators of a packed type and a butterfly kernel into plain functions on scalar
 * arrays, so that callers need no vector type. The arithmetic functions load their operands into
 * registers, compute, and write results in consecutive blocks of W, while the butterfly functions
 * turn run-time flags into template arguments. table() gathers them all into one LaneKernels, and
 * they share no state.
 */
#pragma once
// The test-side lane kernels (lane_kernels.h) over a packed type P and a butterfly kernel K of
// one instruction set; `LaneKernelsOf<P, K>::table(name, isa)` is a file's table. No GoogleTest
// code: the baseline test files do the assertions.

#include <cstddef>
#include <string_view>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_dot_product.h"
#include "lane_kernels.h"
#include "platform/isa.h"

namespace gq::field::test {

// P is the packed type here, not the modulus other tests call test::P. The member functions are
// static, so their addresses fit the plain function pointers of LaneKernels.
template <class P, class K>
struct LaneKernelsOf {
  static constexpr std::size_t W = P::WIDTH;
  using E = BinomialExtensionOf<P>;

  // Needs room for 7 W words in out. Both operands are in registers before the first store.
  // Callers rely on the block order: with W = 4 the squares start at out[16].
  static void arithmetic(const Goldilocks* x, const Goldilocks* y, Goldilocks* out) {
    const P a = P::load(x), b = P::load(y);
    (a + b).store(out);
    (a - b).store(out + W);
    (a * b).store(out + 2 * W);
    (-a).store(out + 3 * W);
    a.square().store(out + 4 * W);
    a.halve().store(out + 5 * W);
    a.doubled().store(out + 6 * W);
  }

  static void sum_of_two_products(const Goldilocks* x0, const Goldilocks* y0, const Goldilocks* x1,
                                  const Goldilocks* y1, Goldilocks* out) {
    P::sum_of_two_products(P::load(x0), P::load(y0), P::load(x1), P::load(y1)).store(out);
  }

  // Reads the register back both by store() and by lane(), so a lane order that differs between
  // the two shows up.
  static void load_store(const Goldilocks* src, Goldilocks* dst, Goldilocks* lanes) {
    const P v = P::load(src);
    v.store(dst);
    for (std::size_t l = 0; l < W; ++l) lanes[l] = v.lane(l);
  }

  static void broadcast(Goldilocks x, Goldilocks* lanes) {
    const P v(x);
    for (std::size_t l = 0; l < W; ++l) lanes[l] = v.lane(l);
  }

  static bool equal(const Goldilocks* a, const Goldilocks* b) { return P::load(a) == P::load(b); }
  static bool equal_zero(const Goldilocks* a) { return P::zero() == P::load(a); }

  // The coefficients stay scalar, one per register and shared by its lanes. With W = 4 and length
  // 3, register 2 holds values[8] to values[11]; length 0 passes two empty spans.
  static void dot_product(const Goldilocks* values, const Goldilocks* coefficients, std::size_t length,
                          Goldilocks* out) {
    std::vector<P> packed(length);
    for (std::size_t k = 0; k < length; ++k) packed[k] = P::load(values + k * W);
    packed_dot_product<P>(std::span<const P>(packed.data(), length),
                          std::span<const Goldilocks>(coefficients, length))
        .store(out);
  }

  // Transposes W pairs into two registers: lane l of each comes from v[l]. unpack reverses this.
  static E pack(const BinomialExtension* v) {
    Goldilocks c0[W], c1[W];
    for (std::size_t l = 0; l < W; ++l) {
      c0[l] = v[l].c0;
      c1[l] = v[l].c1;
    }
    return E(P::load(c0), P::load(c1));
  }
  static void unpack(const E& v, BinomialExtension* out) {
    Goldilocks c0[W], c1[W];
    v.c0.store(c0);
    v.c1.store(c1);
    for (std::size_t l = 0; l < W; ++l) out[l] = {c0[l], c1[l]};
  }

  static void extension(const BinomialExtension* a, const BinomialExtension* b, const Goldilocks* s,
                        BinomialExtension* out) {
    const E x = pack(a), y = pack(b);
    const P ps = P::load(s);
    unpack(x * y, out);
    unpack(x.square(), out + W);
    unpack(x + y, out + 2 * W);
    unpack(x - y, out + 3 * W);
    unpack(x * ps, out + 4 * W);
    unpack(x.exp_u64(3), out + 5 * W);
    // b[0] is read from memory after six blocks have been written, so out must not overlap b. The
    // one value is repeated in every lane.
    unpack(E(b[0]) * x, out + 6 * W);
  }

  // The kernel takes the flag as a template argument, so a run-time choice needs both
  // instantiations; c is the canon_in of LaneKernels.
  static void ct2(bool c, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
                  Goldilocks t) {
    c ? K::template ct2<true>(in, out, len, t) : K::template ct2<false>(in, out, len, t);
  }
  // Two flags make four instantiations, canon_in first and scaled second. f is the argument
  // LaneKernels calls c, handed on even when s is false.
  static void gs2(bool c, bool s, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
                  Goldilocks t, Goldilocks f) {
    if (c) {
      s ? K::template gs2<true, true>(in, out, len, t, f) : K::template gs2<true, false>(in, out, len, t, f);
    } else {
      s ? K::template gs2<false, true>(in, out, len, t, f)
        : K::template gs2<false, false>(in, out, len, t, f);
    }
  }
  static void ct4(bool c, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len, Goldilocks t1,
                  Goldilocks t2, Goldilocks t3) {
    c ? K::template ct4<true>(in, out, len, t1, t2, t3) : K::template ct4<false>(in, out, len, t1, t2, t3);
  }
  static void gs4(bool c, bool s, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
                  Goldilocks t1, Goldilocks t2, Goldilocks t3, Goldilocks f) {
    if (c) {
      s ? K::template gs4<true, true>(in, out, len, t1, t2, t3, f)
        : K::template gs4<true, false>(in, out, len, t1, t2, t3, f);
    } else {
      s ? K::template gs4<false, true>(in, out, len, t1, t2, t3, f)
        : K::template gs4<false, false>(in, out, len, t1, t2, t3, f);
    }
  }
  static void ct8(bool c, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
                  const Goldilocks* tk) {
    c ? K::template ct8<true>(in, out, len, tk) : K::template ct8<false>(in, out, len, tk);
  }
  static void gs8(bool c, bool s, const Goldilocks* const* in, Goldilocks* const* out, std::size_t len,
                  const Goldilocks* tk, Goldilocks f) {
    if (c) {
      s ? K::template gs8<true, true>(in, out, len, tk, f)
        : K::template gs8<true, false>(in, out, len, tk, f);
    } else {
      s ? K::template gs8<false, true>(in, out, len, tk, f)
        : K::template gs8<false, false>(in, out, len, tk, f);
    }
  }
  static void store_rows(const Goldilocks* src, std::size_t cols, std::size_t rows, Goldilocks* dst,
                         std::size_t dst_stride) {
    K::store_rows(src, cols, rows, dst, dst_stride);
  }

  // Being constexpr lets each instruction set's file build its table as a constinit constant.
  // Entries are positional and follow the member order of LaneKernels; their types all differ, so
  // a swap fails to compile, but a function pointer appended there without an entry here would be
  // null.
  static constexpr LaneKernels table(std::string_view name, platform::Isa isa) {
    return {name,       isa,       W,         arithmetic, sum_of_two_products,
            load_store, broadcast, equal,     equal_zero, dot_product,
            extension,  ct2,       gs2,       ct4,        gs4,
            ct8,        gs8,       store_rows};
  }
};

}  // namespace gq::field::test
