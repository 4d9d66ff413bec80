/*
 * Computes BLAKE3 digests of field values, raw bytes and digest pairs through init, updates and
 * finalize. Field values are first encoded into a staging array, while raw bytes are read straight
 * from the caller's memory. Empty input makes no update and gives the digest of the empty message.
 */
#include "hash/field_hashers.h"

#include <algorithm>

namespace gq::hash {

namespace {

// Feeds `bytes` to the library in updates of the size the field hasher uses.
void update_staged(blake3_hasher& hasher, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(Blake3FieldHasher::staging_bytes, bytes.size());
    blake3_hasher_update(&hasher, bytes.data(), n);
    bytes = bytes.subspan(n);
  }
}

Blake3Digest finalize(blake3_hasher& hasher) {
  Blake3Digest d;
  blake3_hasher_finalize(&hasher, d.data(), d.size());
  return d;
}

}  // namespace

void Blake3FieldHasher::absorb(std::span<const field::Goldilocks> values) {
  for (const field::Goldilocks& v : values) {
    const std::array<std::uint8_t, 8> bytes = canonical_le_bytes(v);
    for (std::size_t k = 0; k < bytes.size(); ++k) staging_[filled_ + k] = bytes[k];
    filled_ += 8;
    // The size is a multiple of 8, so 64 values land exactly on 512 and no write passes the end.
    if (filled_ == staging_bytes) {
      blake3_hasher_update(&hasher_, staging_, staging_bytes);
      filled_ = 0;
    }
  }
}

Blake3Digest Blake3FieldHasher::finish() {
  if (filled_ > 0) blake3_hasher_update(&hasher_, staging_, filled_);
  // Finalizing leaves the BLAKE3 state open, so a later absorb extends the same message; without
  // this reset the tail would be hashed twice.
  filled_ = 0;
  return finalize(hasher_);
}

Blake3Digest blake3_field_hash(std::span<const field::Goldilocks> values) {
  Blake3FieldHasher h;
  h.absorb(values);
  return h.finish();
}

Blake3Digest blake3_compress_digests(const Blake3Digest& left, const Blake3Digest& right) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, left.data(), left.size());
  blake3_hasher_update(&hasher, right.data(), right.size());
  return finalize(hasher);
}

Blake3Digest blake3_hash_bytes(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  update_staged(hasher, bytes);
  return finalize(hasher);
}

Blake3Digest blake3_hash_input_buffer(std::vector<std::uint8_t>& buffer) {
  std::vector<std::uint8_t> taken;
  // Empties the caller's buffer without copying its bytes.
  taken.swap(buffer);
  return blake3_hash_bytes(taken);
}

}  // namespace gq::hash
