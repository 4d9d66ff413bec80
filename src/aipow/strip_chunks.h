#pragma once
// Which 1024-byte chunks of a matrix's keyed BLAKE3 tree a strip of matrix rows touches.
//
// A byte string of len bytes has chunk_count = max(1, ceil(len / 1024)) chunks; row r of a strip
// of k-byte rows covers bytes r*k .. r*k + k - 1. Callers pass strip schedules that the schedule
// validation has accepted; anything else is an internal error that stops the process.

#include <cstdint>
#include <span>
#include <vector>

namespace gq::aipow {

inline constexpr std::uint64_t chunk_len = 1024;

struct IndexedStripOpening {
  std::vector<std::uint64_t> chunks;  // ascending, distinct
  std::uint64_t chunk_count = 0;
};

struct StripChunkRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // exclusive
  std::uint64_t chunk_count = 0;
  friend bool operator==(const StripChunkRange&, const StripChunkRange&) = default;
};

std::uint64_t chunk_count_of(std::uint64_t len);

// The sorted, distinct chunks holding the bytes of every listed row (at least the chunk of each
// row's first byte, never past the last chunk).
IndexedStripOpening indexed_strip_opening(std::span<const std::uint32_t> rows, std::uint64_t k, std::uint64_t len);

// The chunk span from the lowest to the highest listed row.
StripChunkRange indexed_strip_opening_range(std::span<const std::uint32_t> rows, std::uint64_t k,
                                            std::uint64_t len);

}  // namespace gq::aipow
