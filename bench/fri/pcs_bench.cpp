// Opening and verification of the PCS at the shapes the prover meets.
//
// L0: the AI-PoW trace of 2^15 rows x 2478 columns extended to 2^17 rows (log blowup 2, 30
// queries), opened at zeta and zeta_next, plus 4 quotient chunks of 2 columns opened at zeta;
// the same with the trace committed without its extension and opened from its coefficients. And
// the commitment of that trace both ways, and the prover's streamed commit of a trace of 2^17 rows.
// L2: a final-layer batch of 2^14 rows: tables of 2^14 x 64 and 2^12 x 32 opened at zeta and
// zeta_next, plus 4 quotient chunks of 2^14 x 2 opened at zeta (log blowup 5, 12 queries).
//
// The committed data is built once per shape (random traces, extended and committed) and is
// not timed. Counters: the proof's payload in bytes (digests, field and extension values and
// the one-byte arities, without any length prefixes of an encoding) and the process's peak
// resident size after setup and after the timed runs.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>

#include "field/parallel_dft.h"
#include "fri/configurations.h"
#include "fri/opening.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace {

using namespace gq;
using field::BinomialExtension;
using field::Goldilocks;
using field::RowMajorMatrix;

// PROVER_LOG shows the spans of the opening.
[[maybe_unused]] const bool logging_configured = platform::configure_logging_from_env().has_value();

void fill_random(RowMajorMatrix<Goldilocks>& m, std::uint64_t seed) {
  platform::parallel_chunks(m.values().size(), 1 << 20, [&](std::size_t c, std::size_t lo, std::size_t hi) {
    std::mt19937_64 rng(seed * 1000003 + c);
    for (std::size_t i = lo; i < hi; ++i) m.values()[i] = Goldilocks(rng() % Goldilocks::order);
  });
}

RowMajorMatrix<Goldilocks> random_matrix(std::size_t rows, std::size_t cols, std::uint64_t seed) {
  auto m = RowMajorMatrix<Goldilocks>::zeros(rows, cols);
  fill_random(m, seed);
  return m;
}

template <class Digest>
std::size_t proof_bytes(const fri::FriProof<Digest>& proof) {
  std::size_t n = 0;
  for (const auto& cap : proof.commit_phase_commits) n += cap.cap.size() * sizeof(Digest);
  n += proof.commit_pow_witnesses.size() * 8 + proof.final_poly.size() * 16 + 8;
  for (const auto& q : proof.query_proofs) {
    for (const auto& b : q.input_proof) {
      for (const auto& row : b.opened_values) n += row.size() * 8;
      n += b.opening_proof.size() * sizeof(Digest);
    }
    for (const auto& o : q.commit_phase_openings)
      n += 1 + o.sibling_values.size() * 16 + o.opening_proof.size() * sizeof(Digest);
  }
  return n;
}

struct BatchShape {
  std::vector<std::size_t> log_heights;
  std::vector<std::size_t> widths;
  bool quotient;          // chunks of one quotient domain, opened at zeta only
  std::size_t log_trace;  // for the quotient chunks
  bool streamed = false;  // committed without its extensions, opened from its coefficients
};

template <class Mmcs, class Challenger>
struct Workload {
  using Digest = fri::DigestOf<Mmcs>;
  fri::TwoAdicPcs<Mmcs> pcs;
  Challenger challenger;
  std::vector<std::pair<fri::CapOf<Mmcs>, fri::BaseTreeOf<Mmcs>>> commitments;
  std::vector<fri::OpeningBatch<Mmcs>> batches;
  std::vector<std::vector<field::TwoAdicCoset>> domains;
  std::vector<std::vector<RowMajorMatrix<Goldilocks>>> coefficients;
  fri::OpeningResult<Mmcs> result;
  std::vector<fri::VerifierBatch<Digest>> claims;
  double setup_peak_mib = 0;

  Workload(fri::TwoAdicPcs<Mmcs> p, Challenger c, const std::vector<BatchShape>& shapes)
      : pcs(std::move(p)), challenger(std::move(c)) {
    std::mt19937_64 rng(42);
    const BinomialExtension zeta{Goldilocks(rng() % Goldilocks::order), Goldilocks(rng() % Goldilocks::order)};
    std::uint64_t seed = 1;
    for (const BatchShape& shape : shapes) {
      std::vector<RowMajorMatrix<Goldilocks>> ldes;
      auto& batch_domains = domains.emplace_back();
      fri::OpeningBatch<Mmcs> batch;
      if (shape.quotient) {
        const field::TwoAdicCoset quotient = field::subgroup_domain_for_height(std::size_t{1} << shape.log_trace)
                                                .disjoint_domain(shape.log_trace + 2);
        const auto chunks = quotient.split_domains(4);
        std::vector<RowMajorMatrix<Goldilocks>> values;
        for (const auto& chunk : chunks) {
          values.push_back(random_matrix(chunk.size(), 2, seed++));
          batch_domains.push_back(chunk);
          batch.points.push_back({zeta});
        }
        ldes = fri::commit_quotient_ldes(pcs, chunks, std::move(values));
      } else if (shape.streamed) {
        auto& kept = coefficients.emplace_back();
        std::vector<field::MatrixView<Goldilocks>> views;
        for (std::size_t k = 0; k < shape.widths.size(); ++k) {
          const field::TwoAdicCoset d = field::subgroup_domain_for_height(std::size_t{1} << shape.log_heights[k]);
          kept.push_back(random_matrix(d.size(), shape.widths[k], seed++));
          views.push_back(kept.back().as_view());
          batch_domains.push_back(d);
          batch.points.push_back({zeta, d.next_point(zeta)});
        }
        if constexpr (hash::StreamingMerkleHasher<typename Mmcs::Hasher>) {
          commitments.push_back(fri::commit_traces_streamed(pcs, std::span<const field::MatrixView<Goldilocks>>(views)));
        }
        for (auto& m : kept) {
          field::coset_idft_in_place(pcs.dft, m.as_view_mut(), Goldilocks::one());
          batch.coefficients.push_back(m.as_view());
        }
        batches.push_back(std::move(batch));
        continue;
      } else {
        std::vector<std::pair<field::TwoAdicCoset, RowMajorMatrix<Goldilocks>>> inputs;
        for (std::size_t k = 0; k < shape.widths.size(); ++k) {
          const field::TwoAdicCoset d = field::subgroup_domain_for_height(std::size_t{1} << shape.log_heights[k]);
          inputs.emplace_back(d, random_matrix(d.size(), shape.widths[k], seed++));
          batch_domains.push_back(d);
          batch.points.push_back({zeta, d.next_point(zeta)});
        }
        ldes = fri::compute_commit_ldes(pcs, std::move(inputs));
      }
      commitments.push_back(fri::commit_lde_matrices(pcs, std::move(ldes)));
      batches.push_back(std::move(batch));
    }
    for (std::size_t b = 0; b < batches.size(); ++b) batches[b].prover_data = &commitments[b].second;
    prove();
    for (std::size_t b = 0; b < batches.size(); ++b) {
      fri::VerifierBatch<Digest> v{commitments[b].first, {}};
      for (std::size_t k = 0; k < domains[b].size(); ++k) {
        fri::MatrixClaims m{domains[b][k], {}};
        for (std::size_t j = 0; j < batches[b].points[k].size(); ++j)
          m.claims.push_back({batches[b].points[k][j], result.opened_values[b][k][j]});
        v.matrices.push_back(std::move(m));
      }
      claims.push_back(std::move(v));
    }
    setup_peak_mib = static_cast<double>(platform::peak_rss_kib()) / 1024.0;
  }

  void prove() {
    Challenger ch = challenger;
    result = fri::open_and_prove_fri(pcs, std::span<const fri::OpeningBatch<Mmcs>>(batches), ch);
  }
  bool verify() const {
    Challenger ch = challenger;
    return fri::verify_pcs_opening(pcs, std::span<const fri::VerifierBatch<Digest>>(claims), result.proof, ch)
        .has_value();
  }
};

using L0Workload = Workload<fri::L0Mmcs, fri::L0Challenger>;
using L2Workload = Workload<fri::L2Mmcs, fri::L2Challenger>;

L0Workload& l0_workload() {
  static auto* w = new L0Workload(fri::l0_pcs(std::size_t{1} << 15), fri::L0Challenger(),
                                  {{{15}, {2478}, false, 15}, {{}, {}, true, 15}});
  return *w;
}
L0Workload& l0_streamed_workload() {
  static auto* w = new L0Workload(fri::l0_pcs(std::size_t{1} << 15), fri::L0Challenger(),
                                  {{{15}, {2478}, false, 15, true}, {{}, {}, true, 15}});
  return *w;
}
L2Workload& l2_workload() {
  static auto* w = new L2Workload(fri::l2_pcs(), hash::SerializingChallenger::final_layer(),
                                  {{{14, 12}, {64, 32}, false, 14}, {{}, {}, true, 14}});
  return *w;
}

template <class W>
void report(benchmark::State& state, const W& w) {
  state.counters["proof_bytes"] = static_cast<double>(proof_bytes(w.result.proof));
  state.counters["setup_peak_MiB"] = w.setup_peak_mib;
  state.counters["peak_MiB"] = static_cast<double>(platform::peak_rss_kib()) / 1024.0;
  state.counters["workers"] = static_cast<double>(platform::worker_count());
}

template <class W, W& (*Get)()>
void BM_OpenAndProve(benchmark::State& state) {
  W& w = Get();
  for (auto _ : state) {
    w.prove();
    benchmark::DoNotOptimize(w.result.proof);
  }
  report(state, w);
}

template <class W, W& (*Get)()>
void BM_Verify(benchmark::State& state) {
  const W& w = Get();
  for (auto _ : state) {
    const bool ok = w.verify();
    if (!ok) state.SkipWithError("the opening did not verify");
    benchmark::DoNotOptimize(ok);
  }
  report(state, w);
}

BENCHMARK(BM_OpenAndProve<L0Workload, l0_workload>)
    ->Name("pcs_open_and_prove/L0_2^17x2478")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_OpenAndProve<L0Workload, l0_streamed_workload>)
    ->Name("pcs_open_and_prove/L0_2^17x2478_from_coefficients")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Verify<L0Workload, l0_workload>)
    ->Name("pcs_verify/L0_2^17x2478")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OpenAndProve<L2Workload, l2_workload>)
    ->Name("pcs_open_and_prove/L2_2^14")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_Verify<L2Workload, l2_workload>)
    ->Name("pcs_verify/L2_2^14")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The commitment of the L0 trace (2^15 x 2478, log blowup 2): its extension held whole and
// committed, or committed a band of columns at a time without holding it.
const RowMajorMatrix<Goldilocks>& l0_trace() {
  static const auto* t = new RowMajorMatrix<Goldilocks>(random_matrix(std::size_t{1} << 15, 2478, 77));
  return *t;
}

void BM_CommitTrace(benchmark::State& state, bool streamed) {
  const fri::L0Pcs pcs = fri::l0_pcs(std::size_t{1} << 15);
  const RowMajorMatrix<Goldilocks>& trace = l0_trace();
  for (auto _ : state) {
    if (streamed) {
      const std::vector<field::MatrixView<Goldilocks>> views = {trace.as_view()};
      auto committed = fri::commit_traces_streamed(pcs, std::span<const field::MatrixView<Goldilocks>>(views));
      benchmark::DoNotOptimize(committed.first);
    } else {
      const std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<Goldilocks>>> pairs = {
          {field::subgroup_domain_for_height(trace.height()), trace.as_view()}};
      auto committed = fri::commit_lde_matrices(pcs, fri::compute_commit_ldes(pcs, std::span(pairs)));
      benchmark::DoNotOptimize(committed.first);
    }
  }
  state.counters["peak_MiB"] = static_cast<double>(platform::peak_rss_kib()) / 1024.0;
}
BENCHMARK_CAPTURE(BM_CommitTrace, L0_2^15x2478_whole_extension, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_CommitTrace, L0_2^15x2478_streamed, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The main commit of the prover at the fixture's shape (2^17 x 2478, log blowup 2): each band
// extended and hashed, the trace turned into its coefficients as it goes but for a few columns
// (the ones its lookups read) left as values. Every run starts from the same trace, made again
// untimed. Counters: the processor seconds of the commit and the share of the workers' time it
// keeps them busy.
void BM_CommitTraceToCoefficients(benchmark::State& state) {
  const std::size_t log_h = 17;
  const fri::L0Pcs pcs = fri::l0_pcs(std::size_t{1} << log_h);
  RowMajorMatrix<Goldilocks> trace = random_matrix(std::size_t{1} << log_h, 2478, 78);
  const std::vector<std::vector<std::size_t>> kept = {{0, 1, 17, 600, 2477}};
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fill_random(trace, 78);
    state.ResumeTiming();
    const platform::Instant start = platform::monotonic_now();
    const double before = platform::process_cpu_seconds();
    const std::vector<field::MatrixViewMut<Goldilocks>> views = {trace.as_view_mut()};
    auto committed = fri::commit_traces_streamed_to_coefficients(
        pcs, std::span<const field::MatrixViewMut<Goldilocks>>(views),
        std::span<const std::vector<std::size_t>>(kept));
    cpu += platform::process_cpu_seconds() - before;
    wall += platform::elapsed_seconds(start);
    benchmark::DoNotOptimize(committed.first);
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["busy"] = cpu / (wall * static_cast<double>(platform::worker_count()));
  state.counters["peak_MiB"] = static_cast<double>(platform::peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_CommitTraceToCoefficients)
    ->Name("pcs_commit/L0_2^17x2478_streamed_to_coefficients")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The extensions of the final layer's batch (log blowup 5), the whole list at once as the prover
// extends it or one matrix after another: the main traces of the L2 tables (2^8 x 2, 2^8 x 20,
// 2^13 x 86, 2^15 x 118, 2^10 x 4) and the eight 2-column quotient chunks of its widest table.
struct ExtensionBatch {
  std::vector<field::TwoAdicCoset> domains;
  std::vector<RowMajorMatrix<Goldilocks>> matrices;
};

const ExtensionBatch& extension_batch(bool chunks) {
  static const auto* batches = new std::array<ExtensionBatch, 2>{[] {
    std::array<ExtensionBatch, 2> out;
    const std::array<std::pair<std::size_t, std::size_t>, 5> tables{
        {{8, 2}, {8, 20}, {13, 86}, {15, 118}, {10, 4}}};
    for (const auto& [log_n, width] : tables) {
      out[0].domains.push_back(field::subgroup_domain_for_height(std::size_t{1} << log_n));
      out[0].matrices.push_back(random_matrix(std::size_t{1} << log_n, width, 80 + log_n));
    }
    out[1].domains =
        field::subgroup_domain_for_height(std::size_t{1} << 15).disjoint_domain(18).split_domains(8);
    for (std::size_t i = 0; i < 8; ++i)
      out[1].matrices.push_back(random_matrix(std::size_t{1} << 15, 2, 90 + i));
    return out;
  }()};
  return (*batches)[chunks ? 1 : 0];
}

void BM_Extensions(benchmark::State& state, bool chunks, bool side_by_side) {
  const fri::L2Pcs pcs = fri::l2_pcs();
  const ExtensionBatch& batch = extension_batch(chunks);
  for (auto _ : state) {
    std::vector<RowMajorMatrix<Goldilocks>> ldes;
    if (side_by_side) {
      std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<Goldilocks>>> pairs;
      for (std::size_t i = 0; i < batch.matrices.size(); ++i)
        pairs.emplace_back(batch.domains[i], batch.matrices[i].as_view());
      ldes = fri::compute_commit_ldes(pcs, std::span(std::as_const(pairs)));
    } else {
      for (std::size_t i = 0; i < batch.matrices.size(); ++i)
        ldes.push_back(fri::lde_on_standard_coset(pcs.dft, batch.domains[i], batch.matrices[i],
                                                  pcs.fri_params.log_blowup));
    }
    benchmark::DoNotOptimize(ldes.data());
    state.PauseTiming();
    { auto drop = std::move(ldes); }
    state.ResumeTiming();
  }
}
// Wall time, and all workers' processor time.
void extension_timing(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
BENCHMARK_CAPTURE(BM_Extensions, L2_tables_side_by_side, false, true)->Apply(extension_timing);
BENCHMARK_CAPTURE(BM_Extensions, L2_tables_one_at_a_time, false, false)->Apply(extension_timing);
BENCHMARK_CAPTURE(BM_Extensions, L2_quotient_chunks_side_by_side, true, true)->Apply(extension_timing);
BENCHMARK_CAPTURE(BM_Extensions, L2_quotient_chunks_one_at_a_time, true, false)->Apply(extension_timing);

// The reduction of the opened claims to one codeword per height at the tallest height of an L2
// proof (2^20 rows): the Tip5 table (118 columns), its preprocessed (75) and permutation (24)
// columns opened at zeta and zeta_next, and 8 quotient chunks of 2 columns opened at zeta. The
// denominators and claimed values are made once, outside the timing.
struct ReductionWorkload {
  std::vector<RowMajorMatrix<Goldilocks>> matrices;
  std::vector<BinomialExtension> points;
  std::vector<std::vector<fri::MatrixOpening>> batches;
  fri::OpenedValues claims;
  std::vector<fri::PointVector> denominators;
  BinomialExtension alpha;

  ReductionWorkload() {
    constexpr std::size_t log_rows = 20;
    const std::size_t rows = std::size_t{1} << log_rows;
    const std::vector<std::pair<std::size_t, std::size_t>> shapes = {
        {118, 2}, {75, 2}, {24, 2}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}};
    std::mt19937_64 rng(91);
    const auto ext = [&] {
      return BinomialExtension{Goldilocks(rng() % Goldilocks::order), Goldilocks(rng() % Goldilocks::order)};
    };
    points = {ext(), ext()};
    for (std::size_t k = 0; k < shapes.size(); ++k)
      matrices.push_back(random_matrix(rows, shapes[k].first, 300 + k));
    auto& batch = batches.emplace_back();
    auto& batch_claims = claims.emplace_back();
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      const auto& m = matrices[k];
      batch.push_back({{m.values(), m.width()}, std::span(points).first(shapes[k].second)});
      auto& per_point = batch_claims.emplace_back();
      for (std::size_t j = 0; j < shapes[k].second; ++j) {
        auto& values = per_point.emplace_back();
        for (std::size_t c = 0; c < m.width(); ++c) values.push_back(ext());
      }
    }
    denominators = fri::compute_inverse_denominators(batches, fri::standard_coset_points(log_rows));
    alpha = ext();
  }
};

void BM_ReducedOpenings(benchmark::State& state) {
  static const auto* w = new ReductionWorkload();
  const field::ParallelDft dft;
  for (auto _ : state) {
    auto codewords = fri::compute_reduced_openings(dft, w->batches, w->claims, w->denominators, w->alpha);
    benchmark::DoNotOptimize(codewords.data());
    state.PauseTiming();
    { auto drop = std::move(codewords); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReducedOpenings)->Name("reduced_openings/L2_2^20")->Apply(extension_timing);

// The denominator tables of that workload's two points at 2^20 rows.
void BM_InverseDenominators(benchmark::State& state) {
  static const auto* w = new ReductionWorkload();
  const std::vector<Goldilocks> coset = fri::standard_coset_points(20);
  for (auto _ : state) {
    auto table = fri::compute_inverse_denominators(w->batches, coset);
    benchmark::DoNotOptimize(table.data());
  }
}
BENCHMARK(BM_InverseDenominators)->Name("inverse_denominators/L2_2^20")->Apply(extension_timing);

}  // namespace
