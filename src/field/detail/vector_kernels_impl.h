#pragma once
// The vector kernels (detail/vector_kernels.h), written once over a lane type P
// (`PackedGoldilocksPortable`, `PackedGoldilocksAvx2`, `PackedGoldilocksAvx512`). Included by the
// vector kernel files (field/vector_<isa>.cpp) only, after the lane header of their instruction
// set. Every function here is a member of a template over P, so that each instruction set's files
// compile copies of their own.

#include <array>
#include <cstddef>

#include "field/binomial_extension.h"
#include "field/detail/vector_kernels.h"
#include "field/goldilocks.h"

namespace gq::field::detail {

template <class P>
struct VectorKernels {
  static constexpr std::size_t W = P::WIDTH;

  static void scale(Goldilocks* x, std::size_t n, Goldilocks s) {
    const P ps(s);
    std::size_t i = 0;
    for (; i + W <= n; i += W) (P::load(x + i) * ps).store(x + i);
    for (; i < n; ++i) x[i] *= s;
  }

  // lo <- lo + hi, hi <- (lo - hi) * t over `cols` values; `unit` (t = 1) skips the product.
  static void dif_rows(Goldilocks* lo, Goldilocks* hi, std::size_t cols, Goldilocks t, bool unit) {
    const P pt(t);
    std::size_t c = 0;
    for (; c + W <= cols; c += W) {
      const P a = P::load(lo + c), b = P::load(hi + c);
      (a + b).store(lo + c);
      (unit ? a - b : (a - b) * pt).store(hi + c);
    }
    for (; c < cols; ++c) {
      const Goldilocks a = lo[c], b = hi[c];
      lo[c] = a + b;
      hi[c] = unit ? a - b : (a - b) * t;
    }
  }

  static void dif_pairs(Goldilocks* data, std::size_t w, std::size_t half, const Goldilocks* root,
                        std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) {
      const std::size_t b = p / half, j = p % half;
      const std::size_t row = b * 2 * half + j;
      dif_rows(data + row * w, data + (row + half) * w, w, root[b], b == 0);
    }
  }
};

// Montgomery batch inversion on four lanes of P: a group is four consecutive values as one
// packed value (value 4g + l in lane l).
template <class P>
struct BatchInversion {
  static constexpr std::size_t lanes = 4;
  static_assert(P::WIDTH == lanes);

  struct BaseGroups {
    using Scalar = Goldilocks;
    using Packed = P;
    static Packed load(const Scalar* p) { return Packed::load(p); }
    static void store(const Packed& v, Scalar* p) { v.store(p); }
    static Scalar lane(const Packed& v, std::size_t l) { return v.lane(l); }
    static Packed from_lanes(const std::array<Scalar, lanes>& s) { return Packed::from_lanes(s); }
  };

  struct ExtensionGroups {
    using Scalar = BinomialExtension;
    using Packed = BinomialExtensionOf<P>;
    static Packed load(const Scalar* p) {
      return {P::from_lanes({p[0].c0, p[1].c0, p[2].c0, p[3].c0}),
              P::from_lanes({p[0].c1, p[1].c1, p[2].c1, p[3].c1})};
    }
    static void store(const Packed& v, Scalar* p) {
      const auto c0 = v.c0.to_lanes(), c1 = v.c1.to_lanes();
      for (std::size_t l = 0; l < lanes; ++l) p[l] = {c0[l], c1[l]};
    }
    static Scalar lane(const Packed& v, std::size_t l) { return {v.c0.lane(l), v.c1.lane(l)}; }
    static Packed from_lanes(const std::array<Scalar, lanes>& s) { return load(s.data()); }
  };

  // out[i] = x[i]^-1 for 0 < n, one value after another: out first takes the prefix products,
  // then the walk back from the inverse of the whole product turns each into an inverse. out may
  // not alias x.
  template <class G>
  static void invert_serially(const typename G::Scalar* x, typename G::Scalar* out, std::size_t n) {
    using S = typename G::Scalar;
    out[0] = S::one();
    for (std::size_t i = 1; i < n; ++i) out[i] = out[i - 1] * x[i - 1];
    S t = invert_or_abort(out[n - 1] * x[n - 1]);
    for (std::size_t i = n; i-- > 0;) {
      out[i] = out[i] * t;
      t = t * x[i];
    }
  }

  // Groups of four first, then the tail one value after another.
  template <class G>
  static void chunk(const typename G::Scalar* x, typename G::Scalar* out, std::size_t n) {
    using S = typename G::Scalar;
    using Packed = typename G::Packed;
    const std::size_t groups = n / lanes;
    if (groups > 0) {
      // Prefix products per lane: out group g = product of x groups before g.
      Packed acc = Packed::one();
      for (std::size_t g = 0; g < groups; ++g) {
        G::store(acc, &out[g * lanes]);
        acc = acc * G::load(&x[g * lanes]);
      }
      // One inversion for the four lane products.
      std::array<S, lanes> prod, inv;
      for (std::size_t l = 0; l < lanes; ++l) prod[l] = G::lane(acc, l);
      invert_serially<G>(prod.data(), inv.data(), lanes);
      // Walk back: out group g times the inverse of everything up to g gives x group g's inverse.
      Packed running = G::from_lanes(inv);
      for (std::size_t g = groups; g-- > 0;) {
        const Packed xg = G::load(&x[g * lanes]);
        G::store(G::load(&out[g * lanes]) * running, &out[g * lanes]);
        running = running * xg;
      }
    }
    const std::size_t base = groups * lanes;
    if (n > base) invert_serially<G>(&x[base], &out[base], n - base);
  }

  static void base_chunk(const Goldilocks* x, Goldilocks* out, std::size_t n) {
    chunk<BaseGroups>(x, out, n);
  }
  static void extension_chunk(const BinomialExtension* x, BinomialExtension* out, std::size_t n) {
    chunk<ExtensionGroups>(x, out, n);
  }
};

}  // namespace gq::field::detail
