// The L0 proof of two jobs, end to end on all cores: the smallest (8192 rows, log blowup 4, 15
// queries) and one of the offline fixture's shape (128 x 8192 by 256 x 8192 matrices, rank 128,
// an 8 x 16 tile; 131072 rows, log blowup 2, 30 queries); and jobs of the fixture's matrices with
// smaller and larger tiles, for the peak memory by trace height (32768 to 524288 rows). Each run
// reports the time to write the trace, to prove (multiplicities, program, commitments, quotient,
// FRI) and to verify, the proof's payload size and the process's peak resident memory. Run one
// shape per process for a clean peak (--benchmark_filter=smallest/ or =fixture/ or =rows_65536/)
// and with PROVER_LOG=debug to see the prover's phases (commit main traces, generate lookup
// permutation, compute quotient polynomial, open and prove). Besides wall-clock seconds every step
// reports the processor seconds of all threads, the steadier figure on a machine shared with
// other work.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "aipow/envelope.h"
#include "aipow_zk/canonical_program.h"
#include "aipow_zk/composite_proof.h"
#include "aipow_zk/trace_statement.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "stark/proof_size.h"

namespace gq::aipow_zk {
namespace {

using platform::ProverProfile;

struct Job {
  aipow::ZkParams params;
  aipow::StripSchedules schedules;
};

std::vector<std::uint32_t> run(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> out(count);
  std::iota(out.begin(), out.end(), first);
  return out;
}

Job smallest_job() { return {{8, 1024, 8, 32, 2, 0}, {run(2, 2), run(0, 4)}}; }
Job fixture_job() { return {{128, 8192, 256, 128, 2, 0}, {run(40, 8), run(96, 16)}}; }

// A job of the fixture's matrices whose trace has exactly `height` rows: the first strip
// schedules (a rows by b columns, both even) in order of size that give it.
Job job_of_height(std::uint64_t height) {
  for (std::uint32_t rows = 2; rows <= 128; rows += 2) {
    for (std::uint32_t cols = 2; cols <= 256; cols += 2) {
      Job job{{128, 8192, 256, 128, 2, 0}, {run(0, rows), run(0, cols)}};
      const aipow::ZkParams& z = job.params;
      const aipow::MatmulParams matmul{z.m, z.k, z.n, z.noise_rank, z.tile, 1, z.difficulty_bits};
      const auto shape = aipow::estimate_composite_shape(matmul, job.schedules);
      if (!shape) continue;
      const auto sized = aipow::trace_height_for(shape->total());
      if (sized && *sized == height) return job;
    }
  }
  return fixture_job();
}

struct Witness {
  std::vector<std::int8_t> a, b;
  StatementWitness witness;
};

Witness make_witness(const Job& job, ProverProfile profile) {
  Witness w;
  std::mt19937_64 rng(2026);
  w.a.resize(std::size_t{job.params.m} * job.params.k);
  w.b.resize(std::size_t{job.params.n} * job.params.k);
  for (auto& v : w.a) v = static_cast<std::int8_t>(static_cast<int>(rng() % 129) - 64);
  for (auto& v : w.b) v = static_cast<std::int8_t>(static_cast<int>(rng() % 129) - 64);
  for (auto* key : {&w.witness.keys.job_key, &w.witness.keys.commitment_hash, &w.witness.keys.b_noise_key})
    for (auto& byte : *key) byte = static_cast<std::uint8_t>(rng());
  w.witness.params = job.params;
  w.witness.a = w.a;
  w.witness.b = w.b;
  w.witness.profile = profile;
  return w;
}

void BM_L0Prove(benchmark::State& state, Job job, ProverProfile profile) {
  (void)platform::configure_logging_from_env();
  Witness w = make_witness(job, profile);
  w.witness.schedules = &job.schedules;
  // Sized as a request is: the work definition's shape estimate, then its trace height.
  const aipow::ZkParams& z = job.params;
  const aipow::MatmulParams matmul{z.m, z.k, z.n, z.noise_rank, z.tile, 1, z.difficulty_bits};
  const auto shape = aipow::estimate_composite_shape(matmul, job.schedules);
  const auto sized = shape ? aipow::trace_height_for(shape->total()) : std::unexpected(shape.error());
  if (!sized) {
    state.SkipWithError(sized.error().c_str());
    return;
  }
  const std::uint64_t height = *sized;
  const auto program = canonical_program(job.params, job.schedules, w.witness.keys, height, profile);
  if (!program) {
    state.SkipWithError(error_message(program.error()).c_str());
    return;
  }
  const CompositeStarkConfig config = composite_stark_config(composite_fri_choice(height));
  double trace_s = 0, prove_s = 0, verify_s = 0, trace_cpu = 0, prove_cpu = 0, verify_cpu = 0;
  std::size_t proof_bytes = 0;
  std::string rejection;
  for (auto _ : state) {
    platform::Instant t = platform::monotonic_now();
    double cpu = platform::process_cpu_seconds();
    auto built = build_composite_trace(w.witness, height);
    if (!built) {
      state.SkipWithError(error_message(built.error()).c_str());
      return;
    }
    const CompositePublicInputs statement = read_public_inputs_from_trace(built->trace);
    trace_s += platform::elapsed_seconds(t);
    trace_cpu += platform::process_cpu_seconds() - cpu;
    t = platform::monotonic_now();
    cpu = platform::process_cpu_seconds();
    const bool fold_mode = built->fold_mode;
    const CompositeProof proof =
        prove_composite(config, std::move(built->trace), statement, fold_mode, profile);
    prove_s += platform::elapsed_seconds(t);
    prove_cpu += platform::process_cpu_seconds() - cpu;
    t = platform::monotonic_now();
    cpu = platform::process_cpu_seconds();
    const auto verified =
        verify_composite_proof(config, *program, proof.proof, statement, fold_mode, profile);
    verify_s += platform::elapsed_seconds(t);
    verify_cpu += platform::process_cpu_seconds() - cpu;
    if (!verified) rejection = error_message(verified.error());
    proof_bytes = stark::proof_payload_bytes(proof.proof);
  }
  if (!rejection.empty()) state.SkipWithError(("the L0 proof was rejected: " + rejection).c_str());
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(height);
  state.counters["trace_s"] = trace_s / n;
  state.counters["prove_s"] = prove_s / n;
  state.counters["verify_s"] = verify_s / n;
  state.counters["trace_cpu_s"] = trace_cpu / n;
  state.counters["prove_cpu_s"] = prove_cpu / n;
  state.counters["verify_cpu_s"] = verify_cpu / n;
  state.counters["proof_KiB"] = static_cast<double>(proof_bytes) / 1024.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(platform::peak_rss_kib()) / 1024.0;
  state.counters["main_lde_MiB"] = static_cast<double>(height << composite_fri_choice(height).log_blowup) *
                                   composite_width * 8.0 / (1024.0 * 1024.0);
  state.counters["workers"] = static_cast<double>(platform::worker_count());
}

BENCHMARK_CAPTURE(BM_L0Prove, smallest, smallest_job(), ProverProfile::Specified)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_L0Prove, smallest_hardened, smallest_job(), ProverProfile::Hardened)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_L0Prove, fixture, fixture_job(), ProverProfile::Specified)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_L0Prove, fixture_hardened, fixture_job(), ProverProfile::Hardened)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
// The peak of L0 by trace height, one height per process (--benchmark_filter=rows_65536/): the
// memory a job of each height needs, and its growth per row.
const bool heights_registered = [] {
  for (const std::uint64_t rows : {32768, 65536, 262144, 524288}) {
    benchmark::RegisterBenchmark(("BM_L0Prove/rows_" + std::to_string(rows)).c_str(), BM_L0Prove,
                                 job_of_height(rows), ProverProfile::Specified)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
}  // namespace gq::aipow_zk
