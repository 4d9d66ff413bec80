#pragma once
// Goldilocks: the prime field of order p = 2^64 - 2^32 + 1 = 0xFFFFFFFF00000001.
//
// Representation: one unsigned 64-bit word. Every word is valid and stands for word mod p; the
// words in [0, p) are canonical, the 2^32 - 1 words in [p, 2^64) are second representatives of
// 0 .. 2^32 - 2 (p itself is a second zero).
//
// Arithmetic accepts any word and returns a word congruent to the exact result that need not be
// canonical: no canonicalisation is paid on the hot path. Equality, ordering (for map keys),
// zero tests, hashing, formatting and serialisation all work on the canonical value, so two
// words that differ by p are the same element everywhere. Code that needs the canonical word
// calls `as_canonical_u64`.
//
// The exact words produced by the scalar operations are fixed (tests pin them); the packed
// types (packed_goldilocks_portable.h, detail/packed_goldilocks_avx2.h and
// detail/packed_goldilocks_avx512.h) give the very same words lane by lane.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "field/errors.h"
#include "platform/check.h"

namespace gq::field {

__extension__ typedef unsigned __int128 u128;

namespace detail {

inline constexpr std::uint64_t goldilocks_p = 0xFFFFFFFF00000001ULL;
// 2^64 mod p = 2^32 - 1.
inline constexpr std::uint64_t goldilocks_epsilon = 0xFFFFFFFFULL;

constexpr std::uint64_t canonical(std::uint64_t x) { return x >= goldilocks_p ? x - goldilocks_p : x; }

// Folds a 128-bit value into a word congruent to it mod p, using 2^64 = 2^32 - 1 and 2^96 = -1.
// The result is any word below 2^64, not necessarily below p. The corrections are masks rather
// than branches: on random data a branch would mispredict half the time.
constexpr std::uint64_t reduce128_word(u128 x) {
  const auto lo = static_cast<std::uint64_t>(x);
  const auto hi = static_cast<std::uint64_t>(x >> 64);
  const std::uint64_t hi_hi = hi >> 32;
  const std::uint64_t hi_lo = hi & goldilocks_epsilon;
  std::uint64_t t0;
  const bool borrow = __builtin_sub_overflow(lo, hi_hi, &t0);
  t0 -= goldilocks_epsilon & (0 - static_cast<std::uint64_t>(borrow));  // cannot borrow again
  const std::uint64_t t1 = hi_lo * goldilocks_epsilon;
  std::uint64_t r;
  const bool carry = __builtin_add_overflow(t0, t1, &r);
  return r + (goldilocks_epsilon & (0 - static_cast<std::uint64_t>(carry)));  // cannot carry again
}

constexpr std::uint64_t add_word(std::uint64_t a, std::uint64_t b) {
  std::uint64_t s;
  const bool c1 = __builtin_add_overflow(a, b, &s);
  const std::uint64_t fix1 = goldilocks_epsilon & (0 - static_cast<std::uint64_t>(c1));
  // A second carry is possible only when both operands are p or more.
  const bool c2 = __builtin_add_overflow(s, fix1, &s);
  return s + (goldilocks_epsilon & (0 - static_cast<std::uint64_t>(c2)));
}

constexpr std::uint64_t sub_word(std::uint64_t a, std::uint64_t b) {
  std::uint64_t d;
  const bool b1 = __builtin_sub_overflow(a, b, &d);
  const std::uint64_t fix1 = goldilocks_epsilon & (0 - static_cast<std::uint64_t>(b1));
  const bool b2 = __builtin_sub_overflow(d, fix1, &d);
  return d - (goldilocks_epsilon & (0 - static_cast<std::uint64_t>(b2)));
}

constexpr std::uint64_t mul_word(std::uint64_t a, std::uint64_t b) {
  return reduce128_word(static_cast<u128>(a) * b);
}

// Maps a signed factor of the inversion (a value in (-2^63, 2^63]) to a field word.
constexpr std::uint64_t inverse_factor_word(std::uint64_t pattern) {
  return pattern <= (std::uint64_t{1} << 63) ? pattern : pattern - goldilocks_epsilon;
}

}  // namespace detail

class Goldilocks {
 public:
  static constexpr std::uint64_t order = detail::goldilocks_p;
  static constexpr std::size_t TWO_ADICITY = 32;

  constexpr Goldilocks() = default;
  // Keeps the word unchanged; any word is accepted.
  constexpr explicit Goldilocks(std::uint64_t word) : value_(word) {}

  static constexpr Goldilocks zero() { return Goldilocks(0); }
  static constexpr Goldilocks one() { return Goldilocks(1); }
  static constexpr Goldilocks two() { return Goldilocks(2); }
  static constexpr Goldilocks neg_one() { return Goldilocks(order - 1); }
  // Generates the multiplicative group of order p - 1 = 2^32 * 3 * 5 * 17 * 257 * 65537.
  static constexpr Goldilocks generator() { return Goldilocks(7); }
  static constexpr Goldilocks one_half() { return Goldilocks(0x7FFFFFFF80000001ULL); }
  // A signed integer as its field image (v, or p - |v| for negative v).
  static constexpr Goldilocks from_i64(std::int64_t v) {
    return v >= 0 ? Goldilocks(static_cast<std::uint64_t>(v))
                  : Goldilocks(order - (~static_cast<std::uint64_t>(v) + 1));
  }

  // The stored word, as it is (possibly >= p).
  constexpr std::uint64_t word() const { return value_; }
  // Accepts any word; returns the canonical value (below p).
  constexpr std::uint64_t as_canonical_u64() const { return detail::canonical(value_); }
  constexpr Goldilocks canonical() const { return Goldilocks(as_canonical_u64()); }
  constexpr bool is_zero() const { return value_ == 0 || value_ == order; }
  constexpr bool is_one() const { return as_canonical_u64() == 1; }

  // Deserialisation: a value below p is taken unchanged; p or more is rejected.
  [[nodiscard]] static constexpr std::expected<Goldilocks, FieldError> from_canonical_u64(std::uint64_t v) {
    if (v >= order) return std::unexpected(FieldError::GoldilocksOutOfRange);
    return Goldilocks(v);
  }

  friend constexpr bool operator==(Goldilocks a, Goldilocks b) {
    return a.as_canonical_u64() == b.as_canonical_u64();
  }
  // Orders by canonical value, so that words differing by p are one map key.
  friend constexpr std::strong_ordering operator<=>(Goldilocks a, Goldilocks b) {
    return a.as_canonical_u64() <=> b.as_canonical_u64();
  }

  friend constexpr Goldilocks operator+(Goldilocks a, Goldilocks b) {
    return Goldilocks(detail::add_word(a.value_, b.value_));
  }
  friend constexpr Goldilocks operator-(Goldilocks a, Goldilocks b) {
    return Goldilocks(detail::sub_word(a.value_, b.value_));
  }
  // The negation of a zero is the word p.
  friend constexpr Goldilocks operator-(Goldilocks a) { return Goldilocks(order - a.as_canonical_u64()); }
  friend constexpr Goldilocks operator*(Goldilocks a, Goldilocks b) {
    return Goldilocks(detail::mul_word(a.value_, b.value_));
  }
  constexpr Goldilocks& operator+=(Goldilocks b) { return *this = *this + b; }
  constexpr Goldilocks& operator-=(Goldilocks b) { return *this = *this - b; }
  constexpr Goldilocks& operator*=(Goldilocks b) { return *this = *this * b; }

  constexpr Goldilocks doubled() const { return *this + *this; }
  constexpr Goldilocks square() const { return *this * *this; }
  // x / 2: (x >> 1) + (x & 1) * (p + 1) / 2, which never exceeds 2^64 - 1.
  constexpr Goldilocks halve() const {
    return Goldilocks((value_ >> 1) + (value_ & 1) * 0x7FFFFFFF80000001ULL);
  }

  // x^e, least significant bit first; x^0 = 1 also for a zero base.
  constexpr Goldilocks exp_u64(std::uint64_t e) const {
    Goldilocks result = one();
    Goldilocks base = *this;
    while (e != 0) {
      if (e & 1) result *= base;
      e >>= 1;
      if (e != 0) base = base.square();
    }
    return result;
  }
  // x^(2^k) by k squarings.
  constexpr Goldilocks exp_power_of_2(std::size_t k) const {
    Goldilocks r = *this;
    for (std::size_t i = 0; i < k; ++i) r = r.square();
    return r;
  }

  // The inverse, or none for the words 0 and p. A shift-and-subtract extended gcd with a fixed
  // 2 x 63 steps: each step halves, so the result carries a factor 2^-126, removed at the end by
  // multiplying with 2^66 = 2^-126 mod p. Correct for any non-zero word; the result need not be
  // canonical (the inverse of 1 comes out as the word p + 1).
  constexpr std::optional<Goldilocks> try_inverse() const;
  // The inverse; aborts with "Tried to invert zero" for a zero.
  constexpr Goldilocks inverse() const {
    const std::optional<Goldilocks> r = try_inverse();
    GQ_CHECK(r.has_value(), "Tried to invert zero");
    return *r;
  }

  // The generator of the subgroup of order 2^bits; bits above 32 abort.
  static constexpr Goldilocks two_adic_generator(std::size_t bits);

  // Sum of a[i] * b[i]; the lengths must be equal (abort otherwise). Empty sequences give 0.
  static Goldilocks dot_product(std::span<const Goldilocks> a, std::span<const Goldilocks> b);

 private:
  std::uint64_t value_ = 0;
};

// Folds a 128-bit value into a word congruent to it mod p (not necessarily canonical).
constexpr Goldilocks reduce128(u128 x) { return Goldilocks(detail::reduce128_word(x)); }

// x0 * y0 + x1 * y1 with one reduction: the two 128-bit products are added, an overflow of 128
// bits is folded in as 2^128 mod p = 0xFFFFFFFE00000001, and the sum is reduced once. The packed
// types give the same word in every lane.
constexpr Goldilocks sum_of_two_products(Goldilocks x0, Goldilocks y0, Goldilocks x1, Goldilocks y1) {
  const u128 p0 = static_cast<u128>(x0.word()) * y0.word();
  const u128 p1 = static_cast<u128>(x1.word()) * y1.word();
  u128 s = p0 + p1;
  if (s < p0) s += 0xFFFFFFFE00000001ULL;  // cannot carry again
  return reduce128(s);
}

constexpr std::optional<Goldilocks> Goldilocks::try_inverse() const {
  if (is_zero()) return std::nullopt;
  std::uint64_t a = value_;
  std::uint64_t b = order;
  // Signed factors are kept as two's-complement patterns in unsigned words.
  std::uint64_t f0 = 1, f1 = 0;
  for (int i = 0; i < 63; ++i) {
    if (a & 1) {
      if (a < b) {
        std::swap(a, b);
        std::swap(f0, f1);
      }
      a -= b;
      f0 -= f1;
    }
    a >>= 1;
    f1 <<= 1;
  }
  const std::uint64_t u = f0, v = f1;
  f0 = 1;
  f1 = 0;
  std::uint64_t g0 = 0, g1 = 1;
  for (int i = 0; i < 63; ++i) {
    if (a & 1) {
      if (a < b) {
        std::swap(a, b);
        std::swap(f0, f1);
        std::swap(g0, g1);
      }
      a -= b;
      f0 -= f1;
      g0 -= g1;
    }
    a >>= 1;
    f1 <<= 1;
    g1 <<= 1;
  }
  const Goldilocks fu(detail::inverse_factor_word(u));
  const Goldilocks fv(detail::inverse_factor_word(v));
  const Goldilocks fs(detail::inverse_factor_word(f1));
  const Goldilocks ft(detail::inverse_factor_word(g1));
  return (fu * fs + fv * ft) * Goldilocks(0x3FFFFFFFCULL);
}

namespace detail {

// Entry k generates the subgroup of order 2^k: entry 32 = 7^((p - 1) / 2^32), entry k = entry(k+1)^2.
consteval std::array<Goldilocks, 33> make_two_adic_generators() {
  std::array<Goldilocks, 33> t{};
  t[32] = Goldilocks::generator().exp_u64((goldilocks_p - 1) >> 32).canonical();
  for (std::size_t k = 32; k-- > 0;) t[k] = t[k + 1].square().canonical();
  return t;
}
inline constexpr std::array<Goldilocks, 33> two_adic_generators = make_two_adic_generators();

}  // namespace detail

constexpr Goldilocks Goldilocks::two_adic_generator(std::size_t bits) {
  GQ_CHECK(bits <= TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  return detail::two_adic_generators[bits];
}

// For test output: the canonical value in decimal.
std::ostream& operator<<(std::ostream& os, Goldilocks x);

// Zero-sized marker naming the field inside hash configurations; it prints as "Goldilocks".
struct GoldilocksFieldId {
  friend constexpr bool operator==(GoldilocksFieldId, GoldilocksFieldId) = default;
};

}  // namespace gq::field

template <>
struct std::hash<gq::field::Goldilocks> {
  std::size_t operator()(gq::field::Goldilocks x) const noexcept {
    return std::hash<std::uint64_t>{}(x.as_canonical_u64());
  }
};

namespace gq::field::detail {

// True for an integer format spec (the text before its closing brace) asking for upper-case
// hexadecimal with the alternate flag, "#X".
constexpr bool is_alternate_upper_hex(std::string_view spec) {
  if (spec.empty() || spec.back() != 'X') return false;
  // A fill character (which may itself be '#') comes before an alignment sign.
  std::size_t flags = 0;
  if (spec.size() >= 2 && (spec[1] == '<' || spec[1] == '>' || spec[1] == '^')) {
    flags = 2;
  } else if (spec[0] == '<' || spec[0] == '>' || spec[0] == '^') {
    flags = 1;
  }
  return spec.find('#', flags) != std::string_view::npos;
}

}  // namespace gq::field::detail

// Formats the canonical value as an unsigned 64-bit integer: decimal by default; the integer
// flags (x, X, #, width, fill, alignment) apply, except that the alternate prefix is "0x" for
// both hexadecimal cases ("{:#X}" of 255 is "0xFF"), as debug dumps of field values expect.
template <>
struct fmt::formatter<gq::field::Goldilocks> : fmt::formatter<std::uint64_t> {
  template <class ParseCtx>
  constexpr auto parse(ParseCtx& ctx) {
    const auto begin = ctx.begin();
    const auto end = fmt::formatter<std::uint64_t>::parse(ctx);
    alternate_upper_hex_ =
        gq::field::detail::is_alternate_upper_hex(std::string_view(begin, end));
    return end;
  }

  template <class Ctx>
  auto format(gq::field::Goldilocks x, Ctx& ctx) const {
    if constexpr (std::is_same_v<Ctx, fmt::format_context>) {
      if (alternate_upper_hex_) {
        fmt::memory_buffer buf;
        fmt::format_context inner(fmt::appender(buf), ctx.args(), ctx.locale());
        fmt::formatter<std::uint64_t>::format(x.as_canonical_u64(), inner);
        // The fill, if any, is one character repeated, so the first "0X" is the prefix.
        const std::string_view text(buf.data(), buf.size());
        if (const std::size_t at = text.find("0X"); at != std::string_view::npos) buf[at + 1] = 'x';
        return std::copy(buf.begin(), buf.end(), ctx.out());
      }
    }
    return fmt::formatter<std::uint64_t>::format(x.as_canonical_u64(), ctx);
  }

 private:
  bool alternate_upper_hex_ = false;
};

template <>
struct fmt::formatter<gq::field::GoldilocksFieldId> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(gq::field::GoldilocksFieldId, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format("Goldilocks", ctx);
  }
};
