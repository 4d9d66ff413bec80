#pragma once
// The aux commitment's inclusion in the Glisk coinbase transaction.
//
// Only coinbase-only blocks are supported: the merkle branch must be empty, so the coinbase's
// transaction id (double SHA-256 of its non-witness serialization) is the header's merkle root.
// The coinbase input's script must hold the tag "QUORVANTA-AI-POW-AUX" exactly once, followed by
// the 32-byte aux commitment.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "aipow/errors.h"
#include "aipow/glisk_header.h"

namespace gq::aipow {

struct AuxInclusion {
  std::vector<std::uint8_t> coinbase_tx;
  std::vector<Bytes32> merkle_branch;
};

inline constexpr std::string_view aux_commitment_tag = "QUORVANTA-AI-POW-AUX";

[[nodiscard]] std::expected<void, AiPowError> verify_aux_inclusion(const GliskHeader& header,
                                                                   const Bytes32& expected_aux_commitment,
                                                                   const AuxInclusion& inclusion);

// A Bitcoin compact-size integer at `pos` in its shortest form: the value and the position after
// it, or GliskAuxMalformedCoinbaseTx.
[[nodiscard]] std::expected<std::pair<std::uint64_t, std::size_t>, AiPowError> read_compact_size(
    std::span<const std::uint8_t> bytes, std::size_t pos);

// Every position at which `needle` occurs in `haystack`, overlapping occurrences included.
std::vector<std::size_t> find_tag_positions(std::span<const std::uint8_t> haystack,
                                            std::span<const std::uint8_t> needle);

// The smallest coinbase transaction that carries `aux_commitment`, 115 bytes: version 1, one
// coinbase input whose script is 01 00, the tag and the commitment, one output of value 0 paying
// to OP_TRUE, lock time 0. Offline requests and tests build their blocks around it.
std::vector<std::uint8_t> minimal_aux_coinbase(const Bytes32& aux_commitment);

// SHA-256 applied twice.
Bytes32 double_sha256(std::span<const std::uint8_t> bytes);

}  // namespace gq::aipow
