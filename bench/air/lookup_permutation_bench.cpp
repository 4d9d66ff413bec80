// LogUp permutation trace generation at the shape of a mid-sized table: 2^17 rows, 24 main
// columns and 10 lookups (single and paired elements, column and negated-count multiplicities,
// one lookup holding two tuples), on one worker and on all.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "air/lookup.h"
#include "air/lookup_permutation_trace.h"
#include "field/row_major_matrix.h"
#include "platform/pool.h"

namespace gq::air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;

// 2^17 = 131072 rows. Of the 24 columns, 0 to 11 are filled with values below 256 and 12 to 23
// with 0 or 1, so a lookup's multiplicity should come from the upper half.
constexpr std::size_t trace_rows = std::size_t{1} << 17;
constexpr std::size_t trace_columns = 24;

SymbolicExpression col(std::size_t c, std::size_t offset = 0) { return SymbolicVariable::main(offset, c); }

// Builds 4 + 3 + 1 + 1 + 1 = 10 lookups over the main columns; a new column index used here must
// stay below trace_columns.
std::vector<Lookup> ten_lookups() {
  std::vector<Lookup> out;
  for (std::size_t k = 0; k < 4; ++k) out.push_back(Lookup{{{col(k)}}, {col(12 + k)}, "range"});
  for (std::size_t k = 0; k < 3; ++k) {
    out.push_back(Lookup{{{col(4 + k), col(8 + k)}}, {-col(16 + k)}, "pair"});
  }
  // The second element reads column 21 of the next row, so this tuple spans two rows.
  out.push_back(Lookup{{{col(20), col(21, 1), col(22)}}, {col(23)}, "triple"});
  out.push_back(Lookup{{{col(0)}, {col(1), col(2)}}, {col(12), -col(13)}, "merged"});
  // The element is a product, not a bare column, and the multiplicity is a selector, so neither
  // can be read straight from the trace.
  out.push_back(Lookup{{{col(3) * col(3)}}, {SymbolicExpression::is_transition()}, std::nullopt});
  // Each lookup gets its own column, numbered by its position in the list.
  for (std::size_t k = 0; k < out.size(); ++k) out[k].column = k;
  return out;
}

void BM_LookupPermutationTrace(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::vector<Goldilocks> values(trace_rows * trace_columns);
  for (std::size_t r = 0; r < trace_rows; ++r) {
    for (std::size_t c = 0; c < trace_columns; ++c) {
      // Multiplicity columns are mostly 0 or 1, as selectors are.
      values[r * trace_columns + c] = c >= 12 ? Goldilocks(rng() % 3 == 0 ? 0 : 1) : Goldilocks(rng() % 256);
    }
  }
  const field::RowMajorMatrix<Goldilocks> main(values, trace_columns);
  const std::vector<Lookup> lookups = ten_lookups();
  std::vector<BinomialExtension> challenges;
  // Two challenges per lookup, 20 in all.
  for (std::size_t i = 0; i < 2 * lookups.size(); ++i) challenges.emplace_back(Goldilocks(rng()), Goldilocks(rng()));
  // Argument 0 stands for the whole pool; any other value is the worker count itself.
  const std::size_t workers = state.range(0) == 0 ? platform::worker_count() : std::size_t(state.range(0));
  platform::ScopedParallelismLimit limit(workers);
  for (auto _ : state) {
    LookupPermutationTrace trace = generate_lookup_permutation(main, std::nullopt, {}, lookups, challenges);
    // The terminal is kept alive but not checked, since random multiplicities need not balance.
    benchmark::DoNotOptimize(trace.terminal);
  }
  state.SetItemsProcessed(state.iterations() * trace_rows);
  state.counters["workers"] = static_cast<double>(workers);
}
// Real time is measured because the main thread's processor time would miss work done by pool
// workers.
BENCHMARK(BM_LookupPermutationTrace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gq::air
