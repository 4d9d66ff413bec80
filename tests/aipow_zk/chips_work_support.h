#pragma once
// The useful work of a small tile, for the tests of the chips that prove it: seeded int8 operands
// and the per-stripe transcript words computed from their definition.

#include <cstdint>
#include <random>
#include <vector>

#include "aipow_zk/trace_work.h"

namespace gq::aipow_zk::chips::test {

// A tile of h x w entries over k = stripes * rank values: int8 operands, seeded.
struct Work {
  std::uint32_t h, w, rank, stripes;
  std::vector<std::int8_t> a, b;  // h rows, w columns of k values
  std::vector<std::uint64_t> a_lanes, b_lanes;

  Work(std::uint32_t h_, std::uint32_t w_, std::uint32_t rank_, std::uint32_t stripes_, std::uint64_t seed)
      : h(h_), w(w_), rank(rank_), stripes(stripes_) {
    const std::size_t k = std::size_t{rank} * stripes;
    std::mt19937_64 rng(seed);
    a.resize(h * k);
    b.resize(w * k);
    for (auto& x : a) x = static_cast<std::int8_t>(rng());
    for (auto& x : b) x = static_cast<std::int8_t>(rng());
    for (std::uint64_t i = 0; i < h; ++i) a_lanes.push_back(i);
    for (std::uint64_t i = 0; i < w; ++i) b_lanes.push_back(i);
  }
  UsefulWork view() const { return UsefulWork{a, b, h, w, rank, stripes, a_lanes, b_lanes}; }

  // The transcript word of stripe s: the XOR of the 32-bit patterns of all entries of the tile,
  // each summed (wrapping) over the common dimension up to the end of stripe s.
  std::uint32_t transcript_word(std::uint32_t s) const {
    const std::size_t k = std::size_t{rank} * stripes, end = std::size_t{rank} * (s + 1);
    std::uint32_t x = 0;
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c) {
        std::uint32_t e = 0;
        for (std::size_t i = 0; i < end; ++i)
          e += static_cast<std::uint32_t>(int{a[r * k + i]} * int{b[c * k + i]});
        x ^= e;
      }
    return x;
  }
};

}  // namespace gq::aipow_zk::chips::test
