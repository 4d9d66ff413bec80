/*
 * Converts index patterns between six bytes, three stride-and-length dimensions and explicit index
 * lists. decode and encode enforce the canonical rules from opposite sides, is_canonical joins
 * them into a round trip, and from_indices uses that as its final test. The dimensions are public
 * and may hold non-canonical values, so the methods that count or list indices first bound the
 * product of the lengths.
 */
#include "aipow/periodic_pattern.h"

namespace gq::aipow {
namespace {

constexpr std::uint64_t period_cap = 1u << 24;

std::unexpected<AiPowError> fail(AiPowErrorKind kind) { return std::unexpected(AiPowError::of(kind)); }

// The number of indices the pattern lists: the product of its three lengths, without overflow.
unsigned __int128 index_total(const std::array<PatternDim, 3>& dims) {
  // Two 32-bit lengths multiply without loss in 64 bits; the third factor needs the wider type.
  return static_cast<unsigned __int128>(std::uint64_t{dims[0].length} * dims[1].length) * dims[2].length;
}

}  // namespace

std::expected<PeriodicPattern, AiPowError> PeriodicPattern::decode(std::span<const std::uint8_t, 6> b) {
  // Bytes store values less one, so 255 means 256 and a zero stride or length cannot be expressed.
  const std::uint64_t f0 = b[0] + 1u, l0 = b[1] + 1u;
  if (l0 == 1 && f0 != 1) return fail(AiPowErrorKind::NonCanonicalPattern);
  const std::uint64_t p0 = f0 * l0;
  // After a dimension of length 1, or when this one has length 1, both bytes must be zero;
  // otherwise unused dimensions could give one index set several encodings.
  if (b[1] == 0 || b[3] == 0) {
    if (b[2] != 0 || b[3] != 0) return fail(AiPowErrorKind::NonCanonicalPattern);
  } else if (b[2] == 0) {
    // A factor of 1 would merely continue the inner progression: 0..3 repeated at stride 4 is
    // 0..7, which a single dimension already describes.
    return fail(AiPowErrorKind::BrokenSingleStride);
  }
  const std::uint64_t s1 = (b[2] + 1u) * p0, l1 = b[3] + 1u;
  const std::uint64_t p1 = s1 * l1;
  if (s1 > 0xffffffffu || p1 > period_cap) return fail(AiPowErrorKind::PatternPeriodTooLarge);
  if (b[1] == 0 || b[3] == 0 || b[5] == 0) {
    if (b[4] != 0 || b[5] != 0) return fail(AiPowErrorKind::NonCanonicalPattern);
  } else if (b[4] == 0) {
    return fail(AiPowErrorKind::BrokenSingleStride);
  }
  // p1 is at most 2^24 here, so s2 reaches at most 2^32 and p2 at most 2^40, well inside 64 bits.
  const std::uint64_t s2 = (b[4] + 1u) * p1, l2 = b[5] + 1u;
  const std::uint64_t p2 = s2 * l2;
  if (s2 > 0xffffffffu || p2 > period_cap) return fail(AiPowErrorKind::PatternPeriodTooLarge);
  // Bytes 0 3 1 1 0 0 give stride 1 length 4, then stride 2 * 4 = 8 length 2, then stride 16
  // length 1: the indices 0..3 and 8..11.
  PeriodicPattern p;
  p.dims = {PatternDim{static_cast<std::uint32_t>(f0), static_cast<std::uint32_t>(l0)},
            PatternDim{static_cast<std::uint32_t>(s1), static_cast<std::uint32_t>(l1)},
            PatternDim{static_cast<std::uint32_t>(s2), static_cast<std::uint32_t>(l2)}};
  return p;
}

std::expected<std::array<std::uint8_t, 6>, AiPowError> PeriodicPattern::encode() const {
  const auto [s0, l0] = dims[0];
  const auto [s1, l1] = dims[1];
  const auto [s2, l2] = dims[2];
  if (s0 == 0 || l0 == 0) return fail(AiPowErrorKind::BadPatternStride);
  if (s0 != 1 && l0 == 1) return fail(AiPowErrorKind::NonCanonicalPattern);
  if (s0 > 256 || l0 > 256) return fail(AiPowErrorKind::PatternByteOverflow);
  const std::uint64_t p0 = std::uint64_t{s0} * l0;

  // p0 is nonzero thanks to the first check, so the remainder is defined. The stride must be a
  // whole multiple of the inner period because the wire holds just the quotient.
  if (s1 == 0 || l1 == 0 || s1 % p0 != 0) return fail(AiPowErrorKind::BadPatternStride);
  const std::uint64_t f1 = s1 / p0;
  if (l0 == 1 || l1 == 1) {
    if (!(l1 == 1 && f1 == 1)) return fail(AiPowErrorKind::NonCanonicalPattern);
  } else if (f1 < 2) {
    return fail(AiPowErrorKind::BrokenSingleStride);
  }
  if (l1 > 256 || f1 > 256) return fail(AiPowErrorKind::PatternByteOverflow);
  const std::uint64_t p1 = std::uint64_t{s1} * l1;
  // Both operands are 32-bit values, so the 64-bit product is exact before it is compared, and it
  // is a nonzero divisor for the third dimension.
  if (p1 > period_cap) return fail(AiPowErrorKind::PatternPeriodTooLarge);

  if (s2 == 0 || l2 == 0 || s2 % p1 != 0) return fail(AiPowErrorKind::BadPatternStride);
  const std::uint64_t f2 = s2 / p1;
  if (l0 == 1 || l1 == 1 || l2 == 1) {
    if (!(l2 == 1 && f2 == 1)) return fail(AiPowErrorKind::NonCanonicalPattern);
  } else if (f2 < 2) {
    return fail(AiPowErrorKind::BrokenSingleStride);
  }
  if (l2 > 256 || f2 > 256) return fail(AiPowErrorKind::PatternByteOverflow);
  if (std::uint64_t{s2} * l2 > period_cap) return fail(AiPowErrorKind::PatternPeriodTooLarge);

  return std::array<std::uint8_t, 6>{
      static_cast<std::uint8_t>(s0 - 1), static_cast<std::uint8_t>(l0 - 1), static_cast<std::uint8_t>(f1 - 1),
      static_cast<std::uint8_t>(l1 - 1), static_cast<std::uint8_t>(f2 - 1), static_cast<std::uint8_t>(l2 - 1)};
}

std::expected<std::uint32_t, AiPowError> PeriodicPattern::index_count() const {
  const unsigned __int128 n = index_total(dims);
  if (n > 0xffffffffu) return fail(AiPowErrorKind::PatternListTooLarge);
  return static_cast<std::uint32_t>(n);
}

std::expected<std::vector<std::uint32_t>, AiPowError> PeriodicPattern::indices(std::uint64_t limit) const {
  const unsigned __int128 n = index_total(dims);
  if (n > limit) return fail(AiPowErrorKind::PatternListTooLarge);
  std::vector<std::uint32_t> list;
  list.reserve(static_cast<std::size_t>(n));
  for (std::uint32_t i = 0; i < dims[0].length; ++i) list.push_back(i * dims[0].stride);
  // Each outer dimension appends shifted copies of the list so far; j starts at 1 because copy 0
  // is already there. inner is fixed before the loop since the list grows during it. For 0..3 with
  // stride 8 and length 2 this appends 8..11. The order is ascending when each stride exceeds the
  // largest inner index, as it does in canonical patterns.
  for (int d = 1; d < 3; ++d) {
    const std::size_t inner = list.size();
    for (std::uint32_t j = 1; j < dims[d].length; ++j)
      for (std::size_t x = 0; x < inner; ++x) list.push_back(j * dims[d].stride + list[x]);
  }
  return list;
}

std::expected<std::vector<std::uint32_t>, AiPowError> PeriodicPattern::indices_with_offset(
    std::uint32_t offset, std::uint64_t limit) const {
  auto list = indices(limit);
  if (!list) return list;
  for (auto& v : *list) {
    // Comparing against the remaining room avoids computing a sum that could wrap.
    if (v > 0xffffffffu - offset) return fail(AiPowErrorKind::PatternPeriodTooLarge);
    v += offset;
  }
  return list;
}

std::expected<std::uint64_t, AiPowError> PeriodicPattern::max_index() const {
  const unsigned __int128 n = index_total(dims);
  if (n >> 64 != 0) return fail(AiPowErrorKind::PatternListTooLarge);
  // This must precede the loop: with a length of 0, length - 1 would wrap to 2^32 - 1.
  if (n == 0) return 0;
  unsigned __int128 max = 0;
  for (const auto& d : dims) max += static_cast<unsigned __int128>(d.length - 1) * d.stride;
  return max > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(max);
}

bool PeriodicPattern::is_canonical() const {
  const auto bytes = encode();
  if (!bytes) return false;
  const auto back = decode(std::span<const std::uint8_t, 6>(*bytes));
  return back && *back == *this;
}

std::expected<PeriodicPattern, AiPowError> PeriodicPattern::from_indices(std::span<const std::uint32_t> list) {
  if (list.empty()) return fail(AiPowErrorKind::PatternEmpty);
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i] <= list[i - 1]) return fail(AiPowErrorKind::PatternNotStrictlyIncreasing);
  if (list[0] != 0) return fail(AiPowErrorKind::PatternMustStartAtZero);
  PeriodicPattern p;
  if (list.size() == 1) return p;

  // Outermost dimension first: the smallest block size a dividing the block that repeats it.
  std::vector<PatternDim> found;
  std::size_t n = list.size();
  while (n > 1) {
    if (found.size() == 3) return fail(AiPowErrorKind::PatternNotRepresentable);
    std::size_t block = 0;
    // Searches for the smallest block whose shifted copies make up the first n entries. For 0, 1,
    // 8, 9 size 1 fails, as 8 is not 1 + 1, and size 2 works with stride 8 and length 2; the next
    // round splits 0, 1 into stride 1 and length 2. Taking the smallest keeps one progression in
    // one dimension, so 0..7 becomes length 8, not nested pieces.
    for (std::size_t a = 1; a < n && block == 0; ++a) {
      if (n % a != 0) continue;
      bool repeats = true;
      for (std::size_t i = 0; i + a < n && repeats; ++i)
        repeats = std::uint64_t{list[a + i]} == std::uint64_t{list[i]} + list[a];
      if (repeats) block = a;
    }
    if (block == 0) return fail(AiPowErrorKind::PatternNotRepresentable);
    found.push_back(PatternDim{list[block], static_cast<std::uint32_t>(n / block)});
    n = block;
  }
  const PatternDim outer = found.front();
  const std::uint64_t period = std::uint64_t{outer.stride} * outer.length;
  // The period becomes a 32-bit stride for the unused dimensions, so it has to fit.
  if (period > 0xffffffffu) return fail(AiPowErrorKind::PatternPeriodTooLarge);
  // Reverses the search order to put the innermost dimension first. Unused dimensions get the
  // outer period as stride, which encodes as factor 1: 0, 1, 8, 9 ends with stride 16 and length
  // 1.
  for (std::size_t d = 0; d < 3; ++d)
    p.dims[d] = d < found.size() ? found[found.size() - 1 - d] : PatternDim{static_cast<std::uint32_t>(period), 1};
  // The search does not test divisibility or the byte limits. The list 0, 1, 3, 4 gets this far
  // with strides 1 and 3, then fails because 3 is not a multiple of the inner period 2.
  if (!p.is_canonical()) return fail(AiPowErrorKind::PatternNotRepresentable);
  return p;
}

bool valid_pattern_offset(const PeriodicPattern& p, std::uint32_t offset) {
  // For strides 1, 8, 16 with lengths 4, 2, 1, offset 4 passes: 4 is below 16 and 8, and 4 mod 4
  // is 0. Offset 8 fails at stride 8, and offset 5 leaves 1 at the innermost stride 1.
  std::uint64_t x = offset;
  for (int d = 2; d >= 0; --d) {
    const std::uint64_t period = std::uint64_t{p.dims[d].stride} * p.dims[d].length;
    // Rejecting a zero period also protects the remainder below from dividing by zero.
    if (period == 0 || period > 0xffffffffu) return false;
    x %= period;
    if (x >= p.dims[d].stride) return false;
  }
  return true;
}

std::vector<std::uint32_t> collect_index_range(std::uint32_t start, std::uint32_t end) {
  std::vector<std::uint32_t> out;
  // A start at or above end yields an empty list, and since end is excluded the counter cannot
  // wrap, even for the largest end.
  for (std::uint32_t i = start; i < end; ++i) out.push_back(i);
  return out;
}

}  // namespace gq::aipow
