#pragma once
// The keys and commitments of one attempt.
//
// job_key = BLAKE3(header 76 | config 52); hash_a and hash_b commit to the matrices under the job
// key; two keyed leaves and two pair hashes give the commitment hash (which keys the A noise and
// the jackpot hash) and the intermediate b_noise_key (which keys the B noise):
//   leaf_a = keyed_leaf_hash(A-leaf key, hash_a, m)   leaf_b = keyed_leaf_hash(B-leaf key, hash_b, n)
//   b_noise_key = hash_pair(job_key, leaf_b)          commitment_hash = hash_pair(b_noise_key, leaf_a)

#include <cstdint>
#include <span>
#include <utility>

#include "aipow/glisk_header.h"

namespace gq::aipow {

struct WorkContext {
  Bytes32 job_key{};
  Bytes32 hash_a{};
  Bytes32 hash_b{};
  Bytes32 commitment_hash{};
  Bytes32 b_noise_key{};
  friend bool operator==(const WorkContext&, const WorkContext&) = default;
};

// The two leaf domain keys: plain BLAKE3 of "GSK/QUOR A-leaf domain key" and of
// "GSK/QUOR B-leaf domain key". They must equal the values the miners and the chain's verifier
// use, or no jackpot hash or commitment hash computed here will match theirs.
const Bytes32& a_leaf_domain_key();
const Bytes32& b_leaf_domain_key();

Bytes32 blake3_plain(std::span<const std::uint8_t> bytes);
Bytes32 blake3_keyed(const Bytes32& key, std::span<const std::uint8_t> bytes);

// Keyed BLAKE3 of `bytes` zero-padded to a multiple of 1024 bytes (no padding when already a
// multiple, including empty). Streams the bytes through one hasher without copying them.
Bytes32 commit_matrix(std::span<const std::uint8_t> bytes, const Bytes32& key);
inline Bytes32 commit_matrix(std::span<const std::int8_t> bytes, const Bytes32& key) {
  return commit_matrix(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), key);
}

// Keyed BLAKE3 of value 32 | index u32 LE | 28 zero bytes.
Bytes32 keyed_leaf_hash(const Bytes32& domain_key, const Bytes32& value, std::uint32_t index);

// Plain BLAKE3 of x | y.
Bytes32 hash_pair(const Bytes32& x, const Bytes32& y);

Bytes32 job_key_of(std::span<const std::uint8_t, 76> header, std::span<const std::uint8_t, 52> config);

// Hashes A and B in parallel.
WorkContext derive_work_context(std::span<const std::uint8_t, 76> header, std::span<const std::uint8_t, 52> config,
                                std::span<const std::int8_t> a, std::span<const std::int8_t> b, std::uint32_t m,
                                std::uint32_t n);

// (commitment_hash, b_noise_key) from published commitments, without the matrices.
std::pair<Bytes32, Bytes32> dense_commitment_root(const Bytes32& job_key, const Bytes32& hash_a, const Bytes32& hash_b,
                                                  std::uint32_t m, std::uint32_t n);

// The mixture-of-experts tree: the routing branch hash_pair(routing_root, commit(offsets)) joins
// the A leaf before the root.
std::pair<Bytes32, Bytes32> moe_commitment_root(const Bytes32& job_key, const Bytes32& hash_a, const Bytes32& hash_b,
                                                std::uint32_t m, std::uint32_t n, const Bytes32& routing_root,
                                                std::span<const std::uint8_t> offset_bytes);

}  // namespace gq::aipow
