#include "field/batch_inverse.h"

#include <array>

#include "field/packed_goldilocks.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

constexpr std::size_t lanes = PackedGoldilocks::WIDTH;
static_assert(lanes == 4);

// Group access: four consecutive scalars as one packed value.
struct GoldilocksGroups {
  using Scalar = Goldilocks;
  using Packed = PackedGoldilocks;
  static Packed load(const Scalar* p) { return Packed::load(p); }
  static void store(const Packed& v, Scalar* p) { v.store(p); }
  static Scalar lane(const Packed& v, std::size_t l) { return v.lane(l); }
  static Packed from_lanes(const std::array<Scalar, lanes>& s) { return Packed::from_lanes(s); }
};

struct ExtensionGroups {
  using Scalar = BinomialExtension;
  using Packed = PackedBinomialExtension;
  static Packed load(const Scalar* p) {
    return {PackedGoldilocks::from_lanes({p[0].c0, p[1].c0, p[2].c0, p[3].c0}),
            PackedGoldilocks::from_lanes({p[0].c1, p[1].c1, p[2].c1, p[3].c1})};
  }
  static void store(const Packed& v, Scalar* p) {
    const auto c0 = v.c0.to_lanes(), c1 = v.c1.to_lanes();
    for (std::size_t l = 0; l < lanes; ++l) p[l] = {c0[l], c1[l]};
  }
  static Scalar lane(const Packed& v, std::size_t l) { return {v.c0.lane(l), v.c1.lane(l)}; }
  static Packed from_lanes(const std::array<Scalar, lanes>& s) { return load(s.data()); }
};

template <class F>
F inverse_or_abort(const F& x) {
  const auto inv = x.try_inverse();
  GQ_CHECK(inv.has_value(), "Tried to invert zero");
  return *inv;
}

// out[i] = x[i]^-1 for i < n, one value after another: out first takes the prefix products,
// then the walk back from the inverse of the whole product turns each into an inverse. out may
// not alias x.
template <class S>
void invert_serially(const S* x, S* out, std::size_t n) {
  out[0] = S::one();
  for (std::size_t i = 1; i < n; ++i) out[i] = out[i - 1] * x[i - 1];
  S t = inverse_or_abort(out[n - 1] * x[n - 1]);
  for (std::size_t i = n; i-- > 0;) {
    out[i] = out[i] * t;
    t = t * x[i];
  }
}

template <class G>
void chunk_impl(std::span<const typename G::Scalar> x, std::span<typename G::Scalar> out) {
  using S = typename G::Scalar;
  using P = typename G::Packed;
  // Groups of four first, then the tails.
  platform::check_sizes_equal(x.size() / lanes, out.size() / lanes);
  platform::check_sizes_equal(x.size() % lanes, out.size() % lanes);
  const std::size_t groups = x.size() / lanes;
  if (groups > 0) {
    // Prefix products per lane: out group g = product of x groups before g.
    P acc = P::one();
    for (std::size_t g = 0; g < groups; ++g) {
      G::store(acc, &out[g * lanes]);
      acc = acc * G::load(&x[g * lanes]);
    }
    // One inversion for the four lane products.
    std::array<S, lanes> prod, inv;
    for (std::size_t l = 0; l < lanes; ++l) prod[l] = G::lane(acc, l);
    invert_serially(prod.data(), inv.data(), lanes);
    // Walk back: out group g times the inverse of everything up to g gives x group g's inverse.
    P running = G::from_lanes(inv);
    for (std::size_t g = groups; g-- > 0;) {
      const P xg = G::load(&x[g * lanes]);
      G::store(G::load(&out[g * lanes]) * running, &out[g * lanes]);
      running = running * xg;
    }
  }
  const std::size_t base = groups * lanes;
  const std::size_t r = x.size() - base;
  if (r > 0) invert_serially(&x[base], &out[base], r);
}

template <class G>
std::vector<typename G::Scalar> batch_impl(std::span<const typename G::Scalar> x) {
  GQ_SPAN(Debug, "qn_field::batch_inverse", "batch_multiplicative_inverse");
  std::vector<typename G::Scalar> out(x.size());
  platform::parallel_chunks(x.size(), batch_inverse_chunk_size, [&](std::size_t, std::size_t lo, std::size_t hi) {
    chunk_impl<G>(x.subspan(lo, hi - lo), std::span(out).subspan(lo, hi - lo));
  });
  return out;
}

}  // namespace

void batch_inverse_chunk(std::span<const Goldilocks> x, std::span<Goldilocks> result) {
  chunk_impl<GoldilocksGroups>(x, result);
}
void batch_inverse_chunk(std::span<const BinomialExtension> x, std::span<BinomialExtension> result) {
  chunk_impl<ExtensionGroups>(x, result);
}

std::vector<Goldilocks> batch_multiplicative_inverse(std::span<const Goldilocks> x) {
  return batch_impl<GoldilocksGroups>(x);
}
std::vector<BinomialExtension> batch_multiplicative_inverse(std::span<const BinomialExtension> x) {
  return batch_impl<ExtensionGroups>(x);
}

}  // namespace gq::field
