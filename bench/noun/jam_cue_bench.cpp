// Jam and cue throughput on a noun shaped like a large certificate: 390,000 small atoms (many
// repeated bytes, many values of up to 40 bits) with one in five a 32-byte atom, about 4 MiB
// jammed. Within the default cue limits, whose depth bound (256) rules out one long list: the
// atoms are in lists of 200, and the lists are the leaves of a balanced tree.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "noun/atom.h"
#include "noun/cue.h"
#include "noun/jam.h"

namespace gq::noun {
namespace {

struct Certificate {
  NounSlab slab;
  std::vector<std::uint8_t> jammed;
};

const Certificate& certificate() {
  static const Certificate* c = [] {
    auto* cert = new Certificate;
    std::mt19937_64 rng(2024);
    constexpr std::size_t elements = 390000;
    std::vector<Noun> items;
    items.reserve(elements);
    for (std::size_t i = 0; i < elements; ++i) {
      const std::uint64_t kind = rng() % 5;
      if (kind < 2) {
        items.push_back(Noun(rng() % 256));
      } else if (kind < 4) {
        items.push_back(Noun(rng() >> 24));
      } else {
        std::uint8_t bytes[32];
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        bytes[31] |= 1;
        items.push_back(atom_from_le_bytes(cert->slab, bytes));
      }
    }
    constexpr std::size_t list_length = 200;
    std::vector<Noun> level;
    for (std::size_t start = 0; start < items.size(); start += list_length) {
      Noun list(0);
      for (std::size_t i = std::min(items.size(), start + list_length); i-- > start;)
        list = make_cell(cert->slab, items[i], list);
      level.push_back(list);
    }
    while (level.size() > 1) {
      std::vector<Noun> up;
      for (std::size_t i = 0; i + 1 < level.size(); i += 2)
        up.push_back(make_cell(cert->slab, level[i], level[i + 1]));
      if (level.size() % 2 == 1) up.push_back(level.back());
      level = std::move(up);
    }
    cert->slab.set_root(level[0]);
    cert->jammed = cert->slab.jam();
    return cert;
  }();
  return *c;
}

void BM_Jam(benchmark::State& state) {
  const Certificate& c = certificate();
  for (auto _ : state) benchmark::DoNotOptimize(c.slab.jam());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.jammed.size()));
  state.counters["jam_bytes"] = static_cast<double>(c.jammed.size());
}

void BM_Cue(benchmark::State& state) {
  const Certificate& c = certificate();
  for (auto _ : state) {
    NounSlab slab;
    const auto root = cue(slab, c.jammed);
    if (!root) state.SkipWithError("certificate rejected");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.jammed.size()));
}

// Pre-scan, cue and the canonical re-jam: what verifying an artifact pays.
void BM_CueWithLimits(benchmark::State& state) {
  const Certificate& c = certificate();
  for (auto _ : state) {
    auto slab = cue_with_limits(c.jammed, CueLimits{});
    if (!slab) state.SkipWithError("certificate rejected");
    benchmark::DoNotOptimize(slab);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.jammed.size()));
}

// A plain copy of the same bytes, for scale.
void BM_Memcpy(benchmark::State& state) {
  const Certificate& c = certificate();
  std::vector<std::uint8_t> out(c.jammed.size());
  for (auto _ : state) {
    std::memcpy(out.data(), c.jammed.data(), out.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.jammed.size()));
}

BENCHMARK(BM_Jam)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CueWithLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gq::noun
