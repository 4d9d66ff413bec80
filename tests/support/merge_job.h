#pragma once
// A small dense merge-mining job that wins, for the tests of the certificate and its verifiers:
// m 16, n 32, k 1024, noise rank 32, by default a tile of 4 rows and 8 columns at rows 4 and
// columns 8, a block whose only transaction is the coinbase that carries the aux commitment, and
// an easy target. Its composite trace has the smallest height, 8192 rows.
#include <algorithm>
#include <memory>

#include "aipow/attempt.h"
#include "aipow/aux_inclusion.h"
#include "aipow/matrix_replay.h"
#include "aipow/periodic_pattern.h"

namespace gq::test {

struct MergeJob {
  aipow::GliskHeader header;
  aipow::MiningConfig config;
  aipow::MatmulParams params{16, 1024, 32, 32, 4, 1, 0};
  aipow::ReplayedMatrices matrices;
  aipow::QuorvantaAux aux;
  aipow::AuxInclusion inclusion;
  aipow::Bytes32 quorvanta_target{};
  aipow::WinningTicket ticket;
};

// A target that about every attempt meets once scaled by a work factor of at most 2^15 (and
// that overflows 256 bits above it); halve it per doubling of the work factor.
inline aipow::Bytes32 easy_quorvanta_target(unsigned halvings = 0) {
  aipow::Bytes32 t;
  t.fill(0xff);
  t[30] = static_cast<std::uint8_t>(0x01 >> std::min(halvings, 1u));
  t[31] = 0;
  if (halvings >= 1) t[29] = static_cast<std::uint8_t>(0xff >> (halvings - 1));
  return t;
}

// The job with its attempt of `rows` x `cols` at (row_offset, col_offset) verified as a winner (a
// failure leaves the ticket empty, which the caller's first check reports).
inline std::unique_ptr<MergeJob> make_merge_job(std::uint32_t rows = 4, std::uint32_t cols = 8,
                                                std::uint32_t row_offset = 4, std::uint32_t col_offset = 8,
                                                const aipow::Bytes32& quorvanta_target = easy_quorvanta_target()) {
  auto job = std::make_unique<MergeJob>();
  job->aux.chain_id = {'q', 'u', 'o', 'r'};
  job->aux.block_commitment.fill(0x42);
  job->aux.aux_value = 3;
  job->aux.extra = {0x00, 0x01};
  job->inclusion.coinbase_tx = aipow::minimal_aux_coinbase(job->aux.commitment().value());
  job->header.version = 1;
  job->header.prev_block_hash.fill(0x17);
  job->header.merkle_root = aipow::double_sha256(job->inclusion.coinbase_tx);
  std::reverse(job->header.merkle_root.begin(), job->header.merkle_root.end());
  job->header.time = 1'790'000'000;
  job->header.bits = 0x1d7fffff;
  job->config.common_dim = 1024;
  job->config.rank = 32;
  job->config.row_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, rows));
  job->config.col_pattern = *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, cols));
  job->params.tile = rows;
  job->matrices = *aipow::replay_matrices(16, 32, 1024, aipow::MatrixSeedValues{42, 43, 44});
  job->quorvanta_target = quorvanta_target;
  auto ticket = aipow::verify_winning_attempt(job->header, job->config, job->params, row_offset, col_offset,
                                              job->matrices.a(), job->matrices.b(), job->quorvanta_target, 64,
                                              job->aux);
  if (ticket) job->ticket = std::move(*ticket);
  return job;
}

}  // namespace gq::test
