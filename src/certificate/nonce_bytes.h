#pragma once
// The nonce bytes inside an artifact: the merge public statement, the coinbase transaction that
// carries the aux commitment, and an empty merkle branch. Dense work uses magic "AIP1" (written
// and read), mixture-of-experts work "AIM1" (read only). Integers little-endian.
//
// Dense: "AIP1" | S u16 | statement S | C u32 (<= 100,000) | coinbase C | branch count 0.
//   11 + S + C bytes, at most 101,424; nothing may follow the branch count.
// MoE: the dense fields with magic "AIM1", then expert_idx u16 (< e) | e routing offsets u32 |
//   routing_root 32 | O u8 (<= 128) | O outer indices u32 | R u32 (<= 235,626) | R routing u32;
//   at most 1,048,575 bytes, ending exactly after the routing data. e (1 to 1,024) is the expert
//   count of the mining configuration at the start of the statement's public proof params.
//
// In the artifact the nonce is the noun [length atom]: the atom drops the trailing zero bytes
// (the final branch count at least) and the explicit length restores them.
//
// Every reader checks in a fixed order and copies nothing out before its check has passed; every
// failure is a CertificateError.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "aipow/aux_inclusion.h"
#include "aipow/merge_public_statement.h"
#include "aipow/quorvanta_aux.h"
#include "certificate/certificate_error.h"
#include "noun/cue_limits.h"
#include "noun/noun.h"

namespace gq::certificate {

inline constexpr std::size_t max_dense_nonce_bytes = 101'424;
inline constexpr std::size_t max_moe_nonce_bytes = 1'048'575;
inline constexpr std::size_t max_nonce_coinbase_bytes = 100'000;
inline constexpr std::size_t max_nonce_statement_bytes = 65'535;
inline constexpr std::size_t max_moe_experts = 1'024;
inline constexpr std::size_t max_moe_outer_indices = 128;
inline constexpr std::size_t max_moe_routing_entries = 235'626;

// A decoded statement: the merge public statement and the aux record inside it.
struct NonceStatement {
  aipow::MergePublicStatement statement;
  aipow::QuorvantaAux aux;
};

struct DenseNonce {
  NonceStatement statement;
  std::vector<std::uint8_t> coinbase;
  std::vector<aipow::Bytes32> merkle_branch;  // always empty

  // The coinbase and the (empty) branch as the aux inclusion they stand for.
  aipow::AuxInclusion inclusion() const { return {coinbase, merkle_branch}; }
};

struct MoeNonce {
  DenseNonce dense;
  std::uint16_t expert_idx = 0;
  std::vector<std::uint32_t> routing_offsets;  // one per expert
  std::array<std::uint8_t, 32> routing_root{};
  std::vector<std::uint32_t> outer_indices;
  std::vector<std::uint32_t> routing_data;
};

// Statement bytes from the statement's frame and its aux record: the aux record is encoded
// first, then the merge statement around it. Failures are GliskMergeStatement.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CertificateError> encode_nonce_statement(
    const aipow::MergePublicStatement& frame, const aipow::QuorvantaAux& aux);

// Statement bytes to the statement and its aux record; failures are GliskMergeStatement.
[[nodiscard]] std::expected<NonceStatement, CertificateError> decode_nonce_statement(
    std::span<const std::uint8_t> bytes);

// The dense nonce of the statement bytes, coinbase and merkle branch: LimitExceeded with "ai-pow
// nonce statement bytes" (S above 65,535), "ai-pow nonce coinbase bytes" (C above 100,000) or
// "ai-pow nonce merkle branch" (a non-empty branch), in this order.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CertificateError> write_dense_nonce(
    std::span<const std::uint8_t> statement, std::span<const std::uint8_t> coinbase,
    std::span<const aipow::Bytes32> merkle_branch);

// Exactly `length` bytes from the nonce noun [length atom], with `max_length` the largest length
// the caller accepts and `max_atom_bytes` the atom limit.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CertificateError> decode_nonce_octs(
    noun::Noun nonce, const noun::NounSpace& space, std::uint64_t max_length, std::uint64_t max_atom_bytes);

// Cues untrusted jammed bytes under `limits` and reads the root as a nonce noun, with the atom
// limit of `limits`: the whole road from outside bytes, for fuzzing and tests.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, CertificateError> decode_nonce_octs_from_jam(
    std::span<const std::uint8_t> jammed, std::uint64_t max_length, const noun::CueLimits& limits = {});

[[nodiscard]] std::expected<DenseNonce, CertificateError> parse_dense_nonce(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<MoeNonce, CertificateError> parse_moe_nonce(std::span<const std::uint8_t> bytes);

}  // namespace gq::certificate
