// The whole recursion of a winning ticket on all cores, layer by layer: the L0 proof, then the
// driver (L1 circuit, L1 set-up and proof, L2 preparation and proof, the certificate and its
// verification). Two tickets: the smallest request (16 x 1024 by 32 x 1024, rank 32, a 4 x 8 tile;
// 8192 rows) and the offline fixture (128 x 8192 by 256 x 8192, rank 128; 131072 rows, built,
// completed and checked as the `fixture` and `complete-fixture` commands do). Run one ticket per
// process for clean peaks (--benchmark_filter=smallest or =fixture).
//
// Counters: wall and processor seconds of L0 and of the recursion, the driver's six durations,
// the peak resident memory of each of the two stages (the peak is reset between them), the proof
// sizes (L0 and L1 payload bytes; the certificate's encoded bytes) and, as the label, the log2
// heights of the L1 and L2 tables in instance order (CONST, PUBLIC, ALU, Tip5, recompose).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aipow/attempt.h"
#include "aipow/matrix_replay.h"
#include "aipow/periodic_pattern.h"
#include "bridge/recursive_run.h"
#include "bridge/ticket_checks.h"
#include "cli/fixture.h"
#include "cli/winning_attempt.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "stark/proof_size.h"

namespace gq::recursion_driver {

using proof_codec::encode_compact_certificate;
namespace {

using platform::ProverProfile;

// Starts a new peak of the resident set (Linux: writing 5 to clear_refs resets VmHWM).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_rss_mib() { return static_cast<double>(platform::peak_rss_kib()) / 1024.0; }

struct Ticket {
  aipow::MatmulParams params;
  aipow::ReplayedMatrices matrices;
  aipow::WinningTicket ticket;
  std::string error;
};

aipow::U256 easy_target() {
  aipow::U256 t;
  t.fill(0xff);
  t[30] = 0x01;
  t[31] = 0;
  return t;
}

Ticket smallest_ticket() {
  Ticket t;
  t.params = {16, 1024, 32, 32, 4, 1, 0};
  aipow::GliskHeader header;
  header.version = 1;
  header.bits = 0x1d7fffff;
  aipow::MiningConfig config;
  config.common_dim = 1024;
  config.rank = 32;
  config.row_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, 4));
  config.col_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, 8));
  auto matrices = aipow::replay_matrices(16, 32, 1024, aipow::MatrixSeedValues{42, 43, 44});
  if (!matrices) {
    t.error = matrices.error().line();
    return t;
  }
  t.matrices = std::move(*matrices);
  aipow::QuorvantaAux aux;
  aux.chain_id = {'q'};
  aux.block_commitment.fill(0x42);
  auto ticket = aipow::verify_winning_attempt(header, config, t.params, 4, 8, t.matrices.a(), t.matrices.b(),
                                              easy_target(), 64, aux);
  if (!ticket) {
    t.error = "the smallest ticket does not win";
    return t;
  }
  t.ticket = std::move(*ticket);
  return t;
}

Ticket fixture_ticket() {
  Ticket t;
  char dir[] = "/tmp/gq_recursion_bench_XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    t.error = "no temporary directory";
    return t;
  }
  const std::string path = std::string(dir) + "/fixture.json";
  std::expected<cli::CheckedAttempt, platform::Error> attempt =
      std::unexpected(platform::Error("fixture not written"));
  if (auto written = cli::write_fixture(path); !written) {
    attempt = std::unexpected(written.error());
  } else if (auto completed = cli::complete_fixture(path); !completed) {
    attempt = std::unexpected(completed.error());
  } else {
    attempt = cli::check_winning_attempt(path, platform::monotonic_now());
  }
  std::filesystem::remove_all(dir);
  if (!attempt) {
    t.error = attempt.error().line();
    return t;
  }
  t.params = attempt->context.matmul_params;
  t.matrices = std::move(attempt->matrices);
  t.ticket = std::move(attempt->ticket);
  return t;
}

std::string log2_heights(const std::vector<std::size_t>& degree_bits) {
  std::string out;
  for (const std::size_t b : degree_bits) out += (out.empty() ? "" : " ") + std::to_string(b);
  return out;
}

void BM_Recursion(benchmark::State& state, Ticket (*make)(), ProverProfile profile) {
  (void)platform::configure_logging_from_env();
  const Ticket t = make();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  for (auto _ : state) {
    reset_peak_rss();
    platform::Instant start = platform::monotonic_now();
    double cpu = platform::process_cpu_seconds();
    auto l0 = bridge::check_ticket_and_prove_l0(t.ticket, t.params, t.matrices.a(), t.matrices.b(), profile);
    if (!l0) {
      state.SkipWithError(bridge_error::error_message(l0.error()).c_str());
      return;
    }
    state.counters["l0_s"] = platform::elapsed_seconds(start);
    state.counters["l0_cpu_s"] = platform::process_cpu_seconds() - cpu;
    state.counters["l0_peak_MiB"] = peak_rss_mib();
    state.counters["l0_rows"] = static_cast<double>(l0->l0.trace_height);
    state.counters["l0_proof_KiB"] =
        static_cast<double>(stark::proof_payload_bytes(l0->l0.composite.proof)) / 1024.0;

    reset_peak_rss();
    start = platform::monotonic_now();
    cpu = platform::process_cpu_seconds();
    auto run = bridge::prove_recursive_run(std::move(*l0), profile);
    if (!run) {
      state.SkipWithError(bridge_error::error_message(run.error()).c_str());
      return;
    }
    state.counters["recursion_s"] = platform::elapsed_seconds(start);
    state.counters["recursion_cpu_s"] = platform::process_cpu_seconds() - cpu;
    state.counters["recursion_peak_MiB"] = peak_rss_mib();
    const RecursionDurations& d = run->durations;
    state.counters["l1_build_ms"] = static_cast<double>(d.l1_build_ms);
    state.counters["l1_prove_ms"] = static_cast<double>(d.l1_prove_ms);
    state.counters["l2_prep_ms"] = static_cast<double>(d.l2_prep_ms);
    state.counters["l2_prove_ms"] = static_cast<double>(d.l2_prove_ms);
    state.counters["verify_ms"] = static_cast<double>(d.verify_ms);
    state.counters["l1_proof_KiB"] =
        static_cast<double>(stark::proof_payload_bytes(run->context.l1_output.proof)) / 1024.0;
    state.counters["certificate_bytes"] =
        static_cast<double>(encode_compact_certificate(run->certificate).size());
    state.SetLabel("L1 log2 heights " + log2_heights(run->context.l1_output.proof.degree_bits) + ", L2 " +
                   log2_heights(run->certificate.proof.degree_bits));
  }
  state.counters["workers"] = static_cast<double>(platform::worker_count());
}

BENCHMARK_CAPTURE(BM_Recursion, smallest, smallest_ticket, ProverProfile::Specified)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Recursion, smallest_hardened, smallest_ticket, ProverProfile::Hardened)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Recursion, fixture, fixture_ticket, ProverProfile::Specified)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_Recursion, fixture_hardened, fixture_ticket, ProverProfile::Hardened)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace gq::recursion_driver
