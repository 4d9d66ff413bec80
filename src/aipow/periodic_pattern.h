#pragma once
// PeriodicPattern: an index set of up to three nested arithmetic progressions,
// { i*s0 + j*s1 + k*s2 : i < l0, j < l1, k < l2 }, dimension 0 innermost.
//
// Canonical form (the only one the six-byte encoding f0-1, l0-1, f1-1, l1-1, f2-1, l2-1 can
// express): s0 = f0, s1 = f1*P0, s2 = f2*P1 with Pd = sd*ld; dimensions of length > 1 come first;
// a length-1 dimension has factor 1 and so has every dimension after it; a second or third
// dimension of length > 1 has a factor >= 2; every factor and length in 1..=256; P1, P2 <= 2^24.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/errors.h"

namespace gq::aipow {

struct PatternDim {
  std::uint32_t stride = 1;
  std::uint32_t length = 1;
  friend bool operator==(const PatternDim&, const PatternDim&) = default;
};

struct PeriodicPattern {
  std::array<PatternDim, 3> dims{PatternDim{1, 1}, PatternDim{1, 1}, PatternDim{1, 1}};

  // Strict decoding of the six wire bytes.
  [[nodiscard]] static std::expected<PeriodicPattern, AiPowError> decode(std::span<const std::uint8_t, 6> bytes);
  [[nodiscard]] std::expected<std::array<std::uint8_t, 6>, AiPowError> encode() const;

  // l0*l1*l2 in 64 bits; PatternListTooLarge when it overflows or exceeds 2^32 - 1.
  [[nodiscard]] std::expected<std::uint32_t, AiPowError> index_count() const;

  // The ascending index list; PatternListTooLarge when it would hold more than `limit` indices
  // (checked before anything is allocated).
  [[nodiscard]] std::expected<std::vector<std::uint32_t>, AiPowError> indices(std::uint64_t limit) const;
  // The list with `offset` added; PatternPeriodTooLarge when a sum leaves 32 bits.
  [[nodiscard]] std::expected<std::vector<std::uint32_t>, AiPowError> indices_with_offset(std::uint32_t offset,
                                                                                         std::uint64_t limit) const;
  // The largest index (0 for an empty pattern), saturating at 2^64 - 1; PatternListTooLarge when
  // l0*l1*l2 overflows 64 bits.
  [[nodiscard]] std::expected<std::uint64_t, AiPowError> max_index() const;

  // True when the pattern encodes and its bytes decode to the same six numbers.
  bool is_canonical() const;

  // The canonical pattern whose index list is exactly `list`.
  [[nodiscard]] static std::expected<PeriodicPattern, AiPowError> from_indices(std::span<const std::uint32_t> list);

  friend bool operator==(const PeriodicPattern&, const PeriodicPattern&) = default;
};

// Whether `offset` is a valid placement of the pattern: period by period from the outermost
// dimension, the offset's remainder must lie below the dimension's stride.
bool valid_pattern_offset(const PeriodicPattern& p, std::uint32_t offset);

// The half-open range [start, end) as a list.
std::vector<std::uint32_t> collect_index_range(std::uint32_t start, std::uint32_t end);

}  // namespace gq::aipow
