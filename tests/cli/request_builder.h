#pragma once
// Builds prove requests for tests from a few encoders instead of hand-copied hex: a coinbase
// transaction carrying the aux commitment, a header whose merkle root is that transaction's id,
// a mining config from two index patterns, and the merge part around them.

#include <cstdint>
#include <string>
#include <vector>

#include "aipow/aux_inclusion.h"
#include "aipow/glisk_header.h"
#include "aipow/mining_config.h"
#include "aipow/periodic_pattern.h"
#include "aipow/quorvanta_aux.h"
#include "cli/dispatch.h"
#include "cli/prove_request.h"
#include "cli/request_validation.h"
#include "platform/hex.h"

namespace gq::test {

inline std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

template <class Bytes>
std::string hex(const Bytes& b) {
  return platform::hex_encode(std::span<const std::uint8_t>(std::data(b), std::size(b)));
}

inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A legacy one-input coinbase whose script is 0x01 0x00, the tag and `commitment` (`script_tail`
// is appended to the script); one output of value 0 paying to OP_TRUE.
inline std::vector<std::uint8_t> coinbase_tx(const aipow::Bytes32& commitment,
                                             const std::vector<std::uint8_t>& script_tail = {}) {
  std::vector<std::uint8_t> script = {0x01, 0x00};
  script.insert(script.end(), aipow::aux_commitment_tag.begin(), aipow::aux_commitment_tag.end());
  script.insert(script.end(), commitment.begin(), commitment.end());
  script.insert(script.end(), script_tail.begin(), script_tail.end());
  std::vector<std::uint8_t> tx;
  append_u32(tx, 1);
  tx.push_back(1);
  tx.insert(tx.end(), 32, 0);
  append_u32(tx, 0xffffffff);
  tx.push_back(static_cast<std::uint8_t>(script.size()));
  tx.insert(tx.end(), script.begin(), script.end());
  append_u32(tx, 0xffffffff);
  tx.push_back(1);
  tx.insert(tx.end(), 8, 0);
  tx.push_back(1);
  tx.push_back(0x51);
  append_u32(tx, 0);
  return tx;
}

// The transaction id in display order.
inline aipow::Bytes32 txid_display(const std::vector<std::uint8_t>& tx) {
  aipow::Bytes32 id = aipow::double_sha256(tx);
  std::reverse(id.begin(), id.end());
  return id;
}

inline aipow::PeriodicPattern pattern(std::uint32_t count) {
  return *aipow::PeriodicPattern::from_indices(aipow::collect_index_range(0, count));
}

inline aipow::MiningConfig dense_config(std::uint32_t k, std::uint16_t rank, std::uint32_t rows, std::uint32_t cols) {
  aipow::MiningConfig c;
  c.common_dim = k;
  c.rank = rank;
  c.row_pattern = pattern(rows);
  c.col_pattern = pattern(cols);
  return c;
}

inline aipow::QuorvantaAux sample_aux() {
  aipow::QuorvantaAux aux;
  aux.chain_id = bytes_of("brovantel-offline-test");
  aux.block_commitment.fill(0x42);
  aux.aux_value = 1;
  aux.extra = bytes_of("lazy-certificate-fixture");
  return aux;
}

// A 32-byte little-endian target with `value` placed at byte `at`.
inline aipow::Bytes32 target_with(std::uint32_t value, std::size_t at) {
  aipow::Bytes32 t{};
  for (std::size_t i = 0; i < 4 && at + i < 32; ++i) t[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return t;
}

struct RequestSpec {
  std::uint32_t m = 128, n = 256, k = 8192, rank = 128;
  std::uint32_t rows = 8, cols = 16;
  aipow::QuorvantaAux aux = sample_aux();
  aipow::Bytes32 target = target_with(0x3ffffff0, 25);
};

// A complete, self-consistent request (the offline fixture's shape by default).
inline cli::ProveRequest build_request(const RequestSpec& spec = {}) {
  const aipow::Bytes32 commitment = *spec.aux.commitment();
  const auto tx = coinbase_tx(commitment);
  aipow::GliskHeader header;
  header.version = 1;
  header.prev_block_hash.fill(0x17);
  header.merkle_root = txid_display(tx);
  header.time = 1'790'000'000;
  header.bits = 0x1d7fffff;
  const auto config = dense_config(spec.k, static_cast<std::uint16_t>(spec.rank), spec.rows, spec.cols);

  cli::ProveRequest r;
  r.schema = 1;
  r.prover_revision = cli::prover_revision_text;
  r.job_id = "offline-aux-fixture";
  r.header_hex = hex(header.encode());
  r.config_hex = hex(*config.encode());
  r.m = spec.m;
  r.n = spec.n;
  r.k = spec.k;
  r.rank = spec.rank;
  r.jackpot_hash = std::string(64, '0');
  r.matrix_seeds = cli::format_matrix_seeds(0, 0, 0xa5a5a5a5a5a5a5a5ull);
  cli::MergeJob& m = r.merge;
  m.chain = "quorvanta";
  m.aux_commitment = hex(commitment);
  m.quor_block_commitment = hex(spec.aux.block_commitment);
  m.aux_target = hex(spec.target);
  m.pow_len = 64;
  m.candidate_id = 1;
  m.aux_bytes = hex(*spec.aux.encode());
  m.aux_inclusion.coinbase_tx = hex(tx);
  m.ttl_ms = 600000;
  return r;
}

}  // namespace gq::test
