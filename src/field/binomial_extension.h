#pragma once
// BinomialExtension: the quadratic extension of Goldilocks by X^2 = W with W = 7, a quadratic
// non-residue mod p. An element is c0 + c1 * X, two coefficients of the base type, c0 first
// (16 bytes for the scalar form). Coefficients are any representatives; operations do not
// canonicalise. Zero tests, equality, ordering, hashing and formatting use canonical values.
//
// The arithmetic is written once over the coefficient type F: `BinomialExtension` uses scalar
// `Goldilocks`, `BinomialExtensionOf<P>` a packed type P (packed_goldilocks_portable.h and the
// vector lane types; one extension element per lane). Both follow the same fixed word algorithms
// (a single reduction per coefficient of a product, `sum_of_two_products`), so every lane of a
// packed result is the very word of the scalar one. The arithmetic is forced inline for the packed forms'
// sake, as their base operations are: the quotient evaluates its lookup constraints with them.
//
// A sequence of n extension values is laid out as 2n Goldilocks words, c0 and c1 of each value
// side by side: that is the base-field view of extension vectors and matrices.

#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "field/goldilocks.h"
#include "platform/check.h"
#include "platform/inline.h"

namespace gq::field {

template <class F>
class BinomialExtensionOf {
 public:
  using Base = F;
  static constexpr std::size_t DIMENSION = 2;
  static constexpr std::uint64_t W = 7;

  F c0{};
  F c1{};

  constexpr BinomialExtensionOf() = default;
  constexpr BinomialExtensionOf(F c0_, F c1_) : c0(c0_), c1(c1_) {}
  // Embeds a base value as (x, 0).
  constexpr explicit BinomialExtensionOf(F x) : c0(x), c1(F::zero()) {}
  // Broadcast of a scalar extension value into packed lanes.
  template <class G>
    requires(!std::is_same_v<F, G> && std::is_constructible_v<F, G>)
  constexpr explicit BinomialExtensionOf(const BinomialExtensionOf<G>& x) : c0(F(x.c0)), c1(F(x.c1)) {}

  static constexpr BinomialExtensionOf zero() { return {F::zero(), F::zero()}; }
  static constexpr BinomialExtensionOf one() { return {F::one(), F::zero()}; }
  // The generator X = (0, 1).
  static constexpr BinomialExtensionOf x() { return {F::zero(), F::one()}; }
  // Basis element i: 1 for i = 0, X for i = 1, none otherwise.
  static constexpr std::optional<BinomialExtensionOf> basis(std::size_t i) {
    if (i == 0) return one();
    if (i == 1) return x();
    return std::nullopt;
  }

  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator+(const BinomialExtensionOf& a, const BinomialExtensionOf& b) {
    return {a.c0 + b.c0, a.c1 + b.c1};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator-(const BinomialExtensionOf& a, const BinomialExtensionOf& b) {
    return {a.c0 - b.c0, a.c1 - b.c1};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator-(const BinomialExtensionOf& a) { return {-a.c0, -a.c1}; }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator+(const BinomialExtensionOf& a, const F& b) {
    return {a.c0 + b, a.c1};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator+(const F& a, const BinomialExtensionOf& b) {
    return {a + b.c0, b.c1};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator-(const BinomialExtensionOf& a, const F& b) {
    return {a.c0 - b, a.c1};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator-(const F& a, const BinomialExtensionOf& b) {
    return {a - b.c0, -b.c1};
  }
  // Multiplication by a base value: both coefficients.
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator*(const BinomialExtensionOf& a, const F& s) {
    return {a.c0 * s, a.c1 * s};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator*(const F& s, const BinomialExtensionOf& a) {
    return {s * a.c0, s * a.c1};
  }
  GQ_ALWAYS_INLINE friend constexpr BinomialExtensionOf operator*(const BinomialExtensionOf& a, const BinomialExtensionOf& b) {
    return mul(a, b);
  }
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf& operator+=(const BinomialExtensionOf& b) { return *this = *this + b; }
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf& operator-=(const BinomialExtensionOf& b) { return *this = *this - b; }
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf& operator*=(const BinomialExtensionOf& b) { return *this = *this * b; }
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf& operator+=(const F& b) { return *this = *this + b; }
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf& operator-=(const F& b) { return *this = *this - b; }
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf& operator*=(const F& b) { return *this = *this * b; }

  // (a0 b0 + 7 a1 b1, a0 b1 + a1 b0); W always multiplies the c1 of the second operand.
  GQ_ALWAYS_INLINE static constexpr BinomialExtensionOf mul(const BinomialExtensionOf& a, const BinomialExtensionOf& b) {
    const F w = b.c1 * F(Goldilocks(W));
    return {two_products(a.c0, b.c0, a.c1, w), two_products(a.c0, b.c1, a.c1, b.c0)};
  }
  // (a0^2 + 7 a1^2, a0 * 2 a1).
  GQ_ALWAYS_INLINE constexpr BinomialExtensionOf square() const {
    const F w = c1 * F(Goldilocks(W));
    return {two_products(c0, c0, c1, w), c0 * (c1 + c1)};
  }
  constexpr BinomialExtensionOf doubled() const { return {c0 + c0, c1 + c1}; }
  constexpr BinomialExtensionOf halve() const { return {c0.halve(), c1.halve()}; }
  // x^(2^k) by k squarings; k = 0 returns the input words unchanged.
  constexpr BinomialExtensionOf exp_power_of_2(std::size_t k) const {
    BinomialExtensionOf r = *this;
    for (std::size_t i = 0; i < k; ++i) r = r.square();
    return r;
  }
  // Both coefficients canonically zero.
  constexpr bool is_zero() const
    requires std::is_same_v<F, Goldilocks>
  {
    return c0.is_zero() && c1.is_zero();
  }
  // The inverse, or none for zero: (a0 / N, -a1 / N) with the norm N = a0^2 - 7 a1^2, non-zero
  // for every non-zero value because 7 is a non-residue.
  constexpr std::optional<BinomialExtensionOf> try_inverse() const
    requires std::is_same_v<F, Goldilocks>
  {
    if (is_zero()) return std::nullopt;
    const Goldilocks w = c1 * Goldilocks(W);
    const Goldilocks m = -c1;
    const Goldilocks norm = sum_of_two_products(c0, c0, w, m);
    const Goldilocks inv = norm.inverse();
    return BinomialExtensionOf(inv * c0, inv * m);
  }
  // The inverse; aborts with "Tried to invert zero" for zero.
  constexpr BinomialExtensionOf inverse() const
    requires std::is_same_v<F, Goldilocks>
  {
    const std::optional<BinomialExtensionOf> r = try_inverse();
    GQ_CHECK(r.has_value(), "Tried to invert zero");
    return *r;
  }
  // x^e, least significant bit first.
  constexpr BinomialExtensionOf exp_u64(std::uint64_t e) const {
    BinomialExtensionOf result = one();
    BinomialExtensionOf base = *this;
    while (e != 0) {
      if (e & 1) result = mul(result, base);
      e >>= 1;
      if (e != 0) base = base.square();
    }
    return result;
  }

 private:
  GQ_ALWAYS_INLINE static constexpr F two_products(const F& x0, const F& y0, const F& x1, const F& y1) {
    if constexpr (std::is_same_v<F, Goldilocks>) {
      return sum_of_two_products(x0, y0, x1, y1);
    } else {
      return F::sum_of_two_products(x0, y0, x1, y1);
    }
  }
};

using BinomialExtension = BinomialExtensionOf<Goldilocks>;

static_assert(sizeof(BinomialExtension) == 16 && std::is_standard_layout_v<BinomialExtension>);
static_assert(std::is_trivially_copyable_v<BinomialExtension>);

constexpr bool operator==(const BinomialExtension& a, const BinomialExtension& b) {
  return a.c0 == b.c0 && a.c1 == b.c1;
}
// Lexicographic on canonical (c0, c1), for map keys.
constexpr std::strong_ordering operator<=>(const BinomialExtension& a, const BinomialExtension& b) {
  if (auto c = a.c0 <=> b.c0; c != 0) return c;
  return a.c1 <=> b.c1;
}
// Packed values: every lane of both coefficients equal canonically.
template <class P>
requires(!std::is_same_v<P, Goldilocks>) bool operator==(const BinomialExtensionOf<P>& a,
                                                         const BinomialExtensionOf<P>& b) {
  return a.c0 == b.c0 && a.c1 == b.c1;
}

// acc + sum over i in [start, end) of basis(i) * v[i]: rebuilds an extension value from its two
// coefficient columns. An index of 2 or more has no basis element and aborts.
constexpr BinomialExtension ext_from_basis_sum(BinomialExtension acc, std::span<const BinomialExtension> v,
                                               std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i) {
    const std::optional<BinomialExtension> b = BinomialExtension::basis(i);
    GQ_CHECK(b.has_value(), "called `Option::unwrap()` on a `None` value");
    GQ_CHECK(i < v.size(), "index out of bounds");
    acc += BinomialExtension::mul(*b, v[i]);
  }
  return acc;
}

// Reads extension values as their coefficient words (c0, c1 of each value in turn).
inline std::span<const Goldilocks> as_base_slice(std::span<const BinomialExtension> v) {
  return {reinterpret_cast<const Goldilocks*>(v.data()), v.size() * 2};
}
inline std::span<Goldilocks> as_base_slice(std::span<BinomialExtension> v) {
  return {reinterpret_cast<Goldilocks*>(v.data()), v.size() * 2};
}
// Reads coefficient words as extension values; the length must be even.
inline std::span<const BinomialExtension> as_ext_slice(std::span<const Goldilocks> v) {
  GQ_CHECK(v.size() % 2 == 0, "base slice length must be a multiple of the extension field dimension");
  return {reinterpret_cast<const BinomialExtension*>(v.data()), v.size() / 2};
}
inline std::span<BinomialExtension> as_ext_slice(std::span<Goldilocks> v) {
  GQ_CHECK(v.size() % 2 == 0, "base slice length must be a multiple of the extension field dimension");
  return {reinterpret_cast<BinomialExtension*>(v.data()), v.size() / 2};
}

// The coefficients c0, c1 of every value of a row, in order (2n words).
std::vector<Goldilocks> flatten_ext_row(std::span<const BinomialExtension> row);
inline std::vector<Goldilocks> collect_row_elements(std::span<const BinomialExtension> row) {
  return flatten_ext_row(row);
}

// Each vector of 2k words becomes k extension values (v[2i], v[2i + 1]); an odd length aborts
// with "Vector length (got {}) must be a multiple of the extension field dimension (2).".
std::vector<std::vector<BinomialExtension>> regroup_base_pairs_into_ext(std::vector<std::vector<Goldilocks>> rows);

// For test output: [c0, c1] in canonical decimal.
std::ostream& operator<<(std::ostream& os, const BinomialExtension& x);

}  // namespace gq::field

template <>
struct std::hash<gq::field::BinomialExtension> {
  std::size_t operator()(const gq::field::BinomialExtension& x) const noexcept {
    const std::size_t h0 = std::hash<gq::field::Goldilocks>{}(x.c0);
    const std::size_t h1 = std::hash<gq::field::Goldilocks>{}(x.c1);
    return h0 ^ (h1 + 0x9E3779B97F4A7C15ULL + (h0 << 6) + (h0 >> 2));
  }
};

// Debug form: the list [c0, c1], each limb formatted as a Goldilocks (so "{:x}" applies to both).
template <>
struct fmt::formatter<gq::field::BinomialExtension> : fmt::formatter<gq::field::Goldilocks> {
  template <class Ctx>
  auto format(const gq::field::BinomialExtension& x, Ctx& ctx) const {
    auto out = ctx.out();
    *out++ = '[';
    ctx.advance_to(out);
    out = fmt::formatter<gq::field::Goldilocks>::format(x.c0, ctx);
    *out++ = ',';
    *out++ = ' ';
    ctx.advance_to(out);
    out = fmt::formatter<gq::field::Goldilocks>::format(x.c1, ctx);
    *out++ = ']';
    return out;
  }
};
