/*
 * Derives the hashes and keys that tie an attempt to its header, config and matrices. The job key
 * comes first and keys both matrix commitments; each matrix hash is then bound to its dimension as
 * a leaf, and the leaves are chained into the B noise key and the final commitment hash. The small
 * BLAKE3 helpers fix the exact byte layouts, so a changed order or padding changes every value
 * derived from them.
 */
#include "aipow/work_context.h"

#include <cstring>
#include <string_view>
#include <tuple>

#include <blake3.h>

#include "aipow/detail/bytes.h"
#include "platform/pool.h"

namespace gq::aipow {
namespace {

Bytes32 plain_of_text(std::string_view text) {
  return blake3_plain(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

const Bytes32& a_leaf_domain_key() {
  // Hashed once, on first use; initialisation of a function-local static is thread-safe. The text
  // is hashed byte for byte, so any edit to it changes the leaves and every commitment above them.
  static const Bytes32 key = plain_of_text("GSK/QUOR A-leaf domain key");
  return key;
}

const Bytes32& b_leaf_domain_key() {
  static const Bytes32 key = plain_of_text("GSK/QUOR B-leaf domain key");
  return key;
}

Bytes32 blake3_plain(std::span<const std::uint8_t> bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  Bytes32 out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

Bytes32 blake3_keyed(const Bytes32& key, std::span<const std::uint8_t> bytes) {
  blake3_hasher h;
  blake3_hasher_init_keyed(&h, key.data());
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  Bytes32 out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

Bytes32 commit_matrix(std::span<const std::uint8_t> bytes, const Bytes32& key) {
  static constexpr std::uint8_t zeros[1024] = {};
  blake3_hasher h;
  blake3_hasher_init_keyed(&h, key.data());
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  // Zeros fill the last chunk: 1500 bytes get 548 more, making 2048. An exact multiple of 1024, or
  // an empty input, gets none. Full chunks are what lets the compression schedule count 16 blocks
  // for each.
  if (const std::size_t tail = bytes.size() % 1024; tail != 0) blake3_hasher_update(&h, zeros, 1024 - tail);
  Bytes32 out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

Bytes32 keyed_leaf_hash(const Bytes32& domain_key, const Bytes32& value, std::uint32_t index) {
  // Layout of the 64 bytes: value in 0..31, index in 32..35, zeros in the rest. The zero fill
  // matters because all 64 bytes are hashed.
  std::uint8_t msg[64] = {};
  std::memcpy(msg, value.data(), 32);
  detail::store_u32(msg + 32, index);
  return blake3_keyed(domain_key, msg);
}

// The order of the arguments counts: swapping x and y gives a different hash.
Bytes32 hash_pair(const Bytes32& x, const Bytes32& y) {
  std::uint8_t msg[64];
  std::memcpy(msg, x.data(), 32);
  std::memcpy(msg + 32, y.data(), 32);
  return blake3_plain(msg);
}

// Hashes the 76 header bytes followed by the 52 config bytes, 128 in all. The fixed extents leave
// no doubt about where one ends and the other begins.
Bytes32 job_key_of(std::span<const std::uint8_t, 76> header, std::span<const std::uint8_t, 52> config) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, header.data(), header.size());
  blake3_hasher_update(&h, config.data(), config.size());
  Bytes32 out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

std::pair<Bytes32, Bytes32> dense_commitment_root(const Bytes32& job_key, const Bytes32& hash_a, const Bytes32& hash_b,
                                                  std::uint32_t m, std::uint32_t n) {
  const Bytes32 leaf_a = keyed_leaf_hash(a_leaf_domain_key(), hash_a, m);
  const Bytes32 leaf_b = keyed_leaf_hash(b_leaf_domain_key(), hash_b, n);
  // The B noise key depends on the job and on B but not on A; the root then adds A on top of it.
  // The pair returns the root first and the noise key second.
  const Bytes32 b_noise_key = hash_pair(job_key, leaf_b);
  return {hash_pair(b_noise_key, leaf_a), b_noise_key};
}

std::pair<Bytes32, Bytes32> moe_commitment_root(const Bytes32& job_key, const Bytes32& hash_a, const Bytes32& hash_b,
                                                std::uint32_t m, std::uint32_t n, const Bytes32& routing_root,
                                                std::span<const std::uint8_t> offset_bytes) {
  // The offsets are padded and keyed just like a matrix.
  const Bytes32 r = commit_matrix(offset_bytes, job_key);
  const Bytes32 s = hash_pair(routing_root, r);
  // Here t stands where the dense form has leaf_a, adding the routing data to the root. The B
  // noise key is built exactly as in the dense form.
  const Bytes32 t = hash_pair(keyed_leaf_hash(a_leaf_domain_key(), hash_a, m), s);
  const Bytes32 b_noise_key = hash_pair(job_key, keyed_leaf_hash(b_leaf_domain_key(), hash_b, n));
  return {hash_pair(b_noise_key, t), b_noise_key};
}

WorkContext derive_work_context(std::span<const std::uint8_t, 76> header, std::span<const std::uint8_t, 52> config,
                                std::span<const std::int8_t> a, std::span<const std::int8_t> b, std::uint32_t m,
                                std::uint32_t n) {
  WorkContext ctx;
  ctx.job_key = job_key_of(header, config);
  // The job key must be set before this, since both tasks read it. Each task writes its own field,
  // so they can run side by side, and both hashes are needed before the root below.
  platform::join([&] { ctx.hash_a = commit_matrix(a, ctx.job_key); }, [&] { ctx.hash_b = commit_matrix(b, ctx.job_key); });
  // The tie order must match the returned pair: root first, then the noise key. Both are Bytes32,
  // so the compiler would accept a swap.
  std::tie(ctx.commitment_hash, ctx.b_noise_key) = dense_commitment_root(ctx.job_key, ctx.hash_a, ctx.hash_b, m, n);
  return ctx;
}

}  // namespace gq::aipow
