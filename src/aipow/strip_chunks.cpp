/*
 * Maps rows of k bytes to the 1024-byte chunks that hold them. Both openings turn rows into a byte
 * interval lo..hi, stop the process if it overflows or runs past len, and let end_chunk close the
 * chunk range. One lists exactly the chunks touched, the other spans everything between the lowest
 * and highest row. Neither needs the rows sorted.
 */
#include "aipow/strip_chunks.h"

#include <algorithm>

#include "platform/check_format.h"

namespace gq::aipow {
namespace {

// Rounds hi up to a chunk boundary by quotient and remainder, since adding 1023 first could wrap
// near 2^64. With lo = 1000 and hi = 2000, first is 0 and the end is 2, so chunks 0 and 1.
std::uint64_t end_chunk(std::uint64_t first, std::uint64_t hi, std::uint64_t count) {
  const std::uint64_t end = std::min(count, hi / chunk_len + (hi % chunk_len != 0 ? 1 : 0));
  return std::max(end, first + 1);
}

}  // namespace

std::uint64_t chunk_count_of(std::uint64_t len) { return std::max<std::uint64_t>(1, len / chunk_len + (len % chunk_len != 0)); }

IndexedStripOpening indexed_strip_opening(std::span<const std::uint32_t> rows, std::uint64_t k, std::uint64_t len) {
  GQ_CHECK(!rows.empty(), "indexed strip opening requires >= 1 index");
  GQ_CHECK(k != 0, "strip length k must be nonzero");
  IndexedStripOpening out;
  out.chunk_count = chunk_count_of(len);
  for (const std::uint32_t r : rows) {
    const unsigned __int128 lo128 = static_cast<unsigned __int128>(r) * k;
    // Bounding lo by UINT64_MAX - k keeps lo + k from wrapping to a small hi that would pass the
    // length check.
    if (lo128 >> 64 != 0 || static_cast<std::uint64_t>(lo128) > UINT64_MAX - k)
      platform::invariant_failed("indexed strip lo overflow");
    const std::uint64_t lo = static_cast<std::uint64_t>(lo128), hi = lo + k;
    if (hi > len) platform::invariant_failed("indexed strip [{},{}) exceeds {}B", lo, hi, len);
    const std::uint64_t first = lo / chunk_len;
    for (std::uint64_t c = first; c < end_chunk(first, hi, out.chunk_count); ++c) out.chunks.push_back(c);
  }
  // Neighbouring rows can share a chunk: k = 1000 with rows 0 and 1 pushes 0, 0, 1. unique drops
  // only adjacent repeats, so the sort must come first.
  std::sort(out.chunks.begin(), out.chunks.end());
  out.chunks.erase(std::unique(out.chunks.begin(), out.chunks.end()), out.chunks.end());
  return out;
}

StripChunkRange indexed_strip_opening_range(std::span<const std::uint32_t> rows, std::uint64_t k, std::uint64_t len) {
  GQ_CHECK(!rows.empty(), "indexed strip opening requires at least one index");
  GQ_CHECK(k != 0, "strip length k must be nonzero");
  const auto [min_it, max_it] = std::minmax_element(rows.begin(), rows.end());
  const unsigned __int128 lo = static_cast<unsigned __int128>(*min_it) * k;
  if (lo >> 64 != 0) platform::invariant_failed("indexed strip opening lo overflow");
  // The + 1 is done in 128 bits, so row 4294967295 does not wrap to 0.
  const unsigned __int128 hi = (static_cast<unsigned __int128>(*max_it) + 1) * k;
  if (hi >> 64 != 0) platform::invariant_failed("indexed strip opening hi overflow");
  if (hi > len)
    platform::invariant_failed("indexed strip span [{},{}) exceeds matrix {}B",
                               static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi), len);
  StripChunkRange r;
  r.chunk_count = chunk_count_of(len);
  r.first = static_cast<std::uint64_t>(lo) / chunk_len;
  r.end = end_chunk(r.first, static_cast<std::uint64_t>(hi), r.chunk_count);
  return r;
}

}  // namespace gq::aipow
