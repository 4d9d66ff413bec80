#pragma once
// The parallel proof-of-work search shared by both challengers: the smallest candidate in
// [0, p) that passes a check.
//
// Candidates are scanned in rounds of chunks spread over the shared pool. Each chunk scans upward
// and stops at its first passing candidate, or as soon as it passes the best candidate found so
// far by any chunk (the shared flag: a relaxed atomic minimum). After a round with a hit, the
// best is the smallest passing candidate of that round, and no earlier round had one, so the
// answer is the smallest passing candidate overall, whatever the round size: the proof depends
// neither on the worker count nor on timing, although any passing witness would verify. A round
// gives every worker two chunks, so small bit counts finish after one short round.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/pool.h"

namespace gq::hash::detail {

inline constexpr std::uint64_t grinding_chunk = 128;

template <class Check>
std::optional<std::uint64_t> find_smallest_witness(std::uint64_t end, const Check& passes) {
  constexpr std::uint64_t none = ~std::uint64_t{0};
  for (std::uint64_t start = 0; start < end;) {
    const std::uint64_t round = std::min<std::uint64_t>(end - start, grinding_chunk * 2 * platform::worker_count());
    std::atomic<std::uint64_t> best{none};
    platform::parallel_chunks(round, grinding_chunk, [&](std::size_t, std::size_t lo, std::size_t hi) {
      for (std::uint64_t c = start + lo; c < start + hi; ++c) {
        if (c > best.load(std::memory_order_relaxed)) return;
        if (passes(c)) {
          std::uint64_t seen = best.load(std::memory_order_relaxed);
          while (c < seen && !best.compare_exchange_weak(seen, c, std::memory_order_relaxed)) {
          }
          return;
        }
      }
    });
    if (best.load() != none) return best.load();
    start += round;
  }
  return std::nullopt;
}

}  // namespace gq::hash::detail
