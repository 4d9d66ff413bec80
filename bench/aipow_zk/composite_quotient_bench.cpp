// The L0 quotient: the composite AIR (2478 main columns, 22 program columns, its lookups and their
// permutation columns) evaluated over the whole quotient domain, folded and divided by the
// vanishing polynomial, from committed random traces of 2^11 to 2^13 rows (log blowup 2, the
// fixture's configuration). The scalar evaluation and each quotient kernel the processor runs
// (four lanes portable and AVX2, eight AVX-512) on all workers and on one; the figure is points per
// second, to multiply out to the fixture's 524,288 points. The traces and their commitments
// are built once per height, outside the timing.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "aipow_zk/composite_proof.h"
#include "platform/kernel_choice.h"
#include "platform/pool.h"
#include "stark/batch_stark_common.h"
#include "stark/quotient_kernels.h"
#include "stark/quotient.h"
#include "stark/trace_domain.h"

namespace gq::aipow_zk {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

Matrix random_matrix(std::mt19937_64& rng, std::size_t height, std::size_t width) {
  std::vector<Goldilocks> v(height * width);
  // Mostly bits and bytes, as the composite trace is, with some full words.
  for (Goldilocks& x : v) x = Goldilocks(rng() % 4 == 0 ? rng() % Goldilocks::order : rng() % 256);
  return Matrix(std::move(v), width);
}

struct QuotientSetup {
  CompositeStarkConfig config = composite_stark_config(FriChoice{2, 0, 30});
  std::unique_ptr<CompositeFullAir> air;
  CompositeCommon common;
  std::optional<CompositeStarkConfig::ProverData> main_data, perm_data;
  std::vector<Goldilocks> public_values;
  std::vector<BinomialExtension> challenges;
  stark::QuotientInputs<CompositeStarkConfig, CompositeFullAir> in;

  explicit QuotientSetup(std::size_t log_height) {
    std::mt19937_64 rng(log_height);
    const auto ext = [&] { return BinomialExtension(Goldilocks(rng()), Goldilocks(rng())); };
    const std::size_t height = std::size_t{1} << log_height;
    Matrix program = random_matrix(rng, height, program_width);
    air = std::make_unique<CompositeFullAir>(std::make_shared<const ProgramMatrix>(program), true,
                                             platform::ProverProfile::Specified);
    common = composite_common_setup(config, program, true, platform::ProverProfile::Specified);
    const std::span<const air::Lookup> lookups = common.lookups[0];
    const auto commit = [&](Matrix m) {
      std::vector<std::pair<field::TwoAdicCoset, Matrix>> pairs;
      pairs.emplace_back(stark::trace_domain(log_height), std::move(m));
      return config.pcs.mmcs.commit(stark::commit_domains_and_matrices(config.pcs, std::move(pairs))).second;
    };
    main_data.emplace(commit(random_matrix(rng, height, composite_width)));
    perm_data.emplace(commit(random_matrix(rng, height, 2 * (lookups.size() + 1))));
    public_values.resize(public_values_count);
    for (Goldilocks& v : public_values) v = Goldilocks(rng());
    for (std::size_t i = 0; i < 2 * lookups.size(); ++i) challenges.push_back(ext());

    in.log_quotient_degree = stark::infer_log_of_constraint_degree(0, *air, common);
    in.log_degree = log_height;
    in.preprocessed_width = program_width;
    in.air = air.get();
    in.lookups = lookups;
    in.pcs = &config.pcs;
    in.main_data = &*main_data;
    in.permutation_data = &*perm_data;
    in.preprocessed_data = &*common.preprocessed_prover_data;
    in.preprocessed_index = common.preprocessed_meta(0)->matrix_index;
    in.global_sum = ext();
    in.public_values = public_values;
    in.challenges = challenges;
    in.alpha = ext();
  }
};

const QuotientSetup& setup_for(std::size_t log_height) {
  // One height at a time keeps the peak at the largest one's commitments.
  static std::unique_ptr<QuotientSetup> cached;
  static std::size_t cached_log = 0;
  if (!cached || cached_log != log_height) {
    cached.reset();
    cached = std::make_unique<QuotientSetup>(log_height);
    cached_log = log_height;
  }
  return *cached;
}

// `kernel` null: the scalar evaluation, one point at a time.
void BM_CompositeQuotient(benchmark::State& state, const stark::QuotientRowKernel<CompositeFullAir>* kernel) {
  std::optional<platform::ScopedKernelForTesting<stark::QuotientRowKernel<CompositeFullAir>>> chosen;
  if (kernel != nullptr) chosen.emplace(stark::quotient_row_kernels<CompositeFullAir>(), kernel->name);
  const std::size_t log_height = static_cast<std::size_t>(state.range(0));
  const bool one_worker = state.range(1) != 0;
  const QuotientSetup& s = setup_for(log_height);
  const std::size_t workers = one_worker ? 1 : platform::worker_count();
  std::size_t points = 0;
  platform::ScopedParallelismLimit limit(workers);
  for (auto _ : state) {
    const std::vector<BinomialExtension> values = stark::quotient_values(s.in, kernel != nullptr);
    points = values.size();
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points));
}

void heights(benchmark::internal::Benchmark* b) {
  for (int log_height : {11, 12, 13}) b->Args({log_height, 0});
  b->Args({11, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

const bool quotient_kernels_registered = [] {
  benchmark::RegisterBenchmark("BM_CompositeQuotient/scalar", BM_CompositeQuotient, nullptr)->Apply(heights);
  for (const auto* k : stark::quotient_row_kernels<CompositeFullAir>().runnable())
    benchmark::RegisterBenchmark(("BM_CompositeQuotient/" + std::string(k->name)).c_str(), BM_CompositeQuotient, k)
        ->Apply(heights);
  return true;
}();

}  // namespace
}  // namespace gq::aipow_zk
