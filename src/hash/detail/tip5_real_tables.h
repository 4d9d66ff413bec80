#pragma once
// The tables of the vector kernels' linear layer, which convolves in doubles (tip5_avx2.h explains
// the method; the batched kernels of tip5_batch_impl.h use it lane-parallel across states).
//
// The length-16 cyclic convolution with the first column c is split by x^16 - 1 =
// (x^8 - 1)(x^8 + 1): a cyclic convolution of s_lo + s_hi with c_lo + c_hi and a negacyclic one
// of s_lo - s_hi with c_lo - c_hi (s_lo, s_hi: lanes 0-7 and 8-15), whose results A and B give
// lanes i and i + 8 as (A + B) / 2 and (A - B) / 2. The halving is folded into the coefficients.
//
// Results return to integers by adding 2^52 and reading the double's bits: each bit pattern is
// the integer plus C 2^32 (C = 0x43300000, the exponent bits shifted down by 32), so the
// recombined word hi 2^32 + lo carries the fixed excess C 2^32 + C 2^64; the accumulator starts
// hold the round constants lowered by that excess, which makes the constant layer free.

#include <array>
#include <cstddef>
#include <cstdint>

#include "hash/tip5_constants.h"

namespace gq::hash::detail {

// The exponent bits of the double 2^52 seen as an integer, shifted down by 32.
inline constexpr std::uint64_t tip5_real_magic_high = 0x43300000ULL;
// The bits of the double 2^52.
inline constexpr std::uint64_t tip5_real_magic_bits = tip5_real_magic_high << 32;

struct Tip5RealTables {
  // cyclic[j][i] = (c_lo + c_hi)[(i - j) mod 8] / 2; negacyclic[j][i] = (c_lo - c_hi)[(i - j) mod 8] / 2,
  // negated where i < j (x^8 = -1).
  alignas(64) double cyclic[8][8];
  alignas(64) double negacyclic[8][8];
  // Accumulator starts per round (the last entry: no constant, for the bare linear layer), per
  // 32-bit half (low, high): the cyclic halves (k_lo + k_hi) / 2 of lanes 0-7 then the negacyclic
  // halves (k_lo - k_hi) / 2, of the constants lowered by the decoding excess.
  alignas(64) double start[tip5_rounds + 1][2][16];
};

inline constexpr Tip5RealTables tip5_real_tables = [] {
  Tip5RealTables t{};
  for (std::size_t j = 0; j < 8; ++j) {
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t k = (i + 8 - j) % 8;
      const double sum = static_cast<double>(tip5_mds_column[k] + tip5_mds_column[k + 8]);
      const double difference =
          static_cast<double>(tip5_mds_column[k]) - static_cast<double>(tip5_mds_column[k + 8]);
      t.cyclic[j][i] = sum / 2;
      t.negacyclic[j][i] = (i >= j ? difference : -difference) / 2;
    }
  }
  using u128 = field::u128;
  const u128 p = tip5_modulus;
  const auto excess = static_cast<std::uint64_t>(
      ((static_cast<u128>(tip5_real_magic_high) << 32) + (static_cast<u128>(tip5_real_magic_high) << 64)) %
      p);
  for (std::size_t r = 0; r <= tip5_rounds; ++r) {
    for (std::size_t half = 0; half < 2; ++half) {
      const auto part = [&](std::size_t lane) {
        const std::uint64_t k = r < tip5_rounds ? tip5_round_constants[r][lane] : 0;
        const auto lowered = static_cast<std::uint64_t>((k + p - excess) % p);
        return static_cast<double>(half == 0 ? (lowered & 0xFFFFFFFFULL) : (lowered >> 32));
      };
      for (std::size_t i = 0; i < 8; ++i) {
        t.start[r][half][i] = (part(i) + part(i + 8)) / 2;
        t.start[r][half][8 + i] = (part(i) - part(i + 8)) / 2;
      }
    }
  }
  return t;
}();

}  // namespace gq::hash::detail
