#pragma once
// Hashing of Goldilocks sequences into digests (leaf hashes H) and of two digests into one
// (2-to-1 compressions C), for the Merkle trees and the byte transcript.
//
// The Tip5 leaf hash is a padding-free sponge in overwrite mode: values overwrite lanes 0-9 in
// order and every full chunk of 10 is permuted; a short last chunk is written over what the
// previous permutation left in its remaining lanes (zeros for inputs under 10 values) and
// permuted once. No length, no padding, no domain tag: the empty input is the zero digest, and
// [x] hashes like [x, 0]. This is deliberately not the absorption of the duplex transcript
// (which zeroes the unused rate lanes and counts absorptions in lane 10) nor of a zero-filled
// statement sponge; the three differ on a short last chunk and must stay apart.
//
// BLAKE3 leaves hash the 8-byte little-endian canonical encodings of the values; BLAKE3 nodes
// hash the 64 bytes left || right. Extension values are hashed as their coefficients, c0 first.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <blake3.h>

#include "field/goldilocks.h"
#include "hash/digest.h"
#include "hash/tip5_permutation.h"

namespace gq::hash {

// The 8 little-endian bytes of the canonical value of `v`: the encoding that BLAKE3 leaves and
// the byte transcript both hash.
inline std::array<std::uint8_t, 8> canonical_le_bytes(field::Goldilocks v) {
  std::array<std::uint8_t, 8> bytes;
  std::uint64_t w = v.as_canonical_u64();
  for (std::uint8_t& b : bytes) {
    b = static_cast<std::uint8_t>(w);
    w >>= 8;
  }
  return bytes;
}

// Incremental form of `tip5_sponge_hash`: absorbing a sequence in pieces gives the digest of
// the concatenation. Values are written unchanged; the permutation reduces its lanes.
template <Tip5LikePermutation Perm>
class Tip5LeafSponge {
 public:
  void absorb(std::span<const field::Goldilocks> values) {
    while (!values.empty()) {
      // Whole chunks go to the permutation in one call where it offers one: the state then stays
      // in registers instead of being rewritten word by word and reloaded for every chunk.
      if constexpr (requires(Tip5State& s) { Perm::absorb_chunks(s, values.data(), std::size_t{1}); }) {
        if (pos_ == 0 && values.size() >= tip5_rate) {
          const std::size_t chunks = values.size() / tip5_rate;
          Perm::absorb_chunks(state_, values.data(), chunks);
          values = values.subspan(chunks * tip5_rate);
          continue;
        }
      }
      const std::size_t n = std::min(tip5_rate - pos_, values.size());
      for (std::size_t i = 0; i < n; ++i) state_[pos_ + i] = values[i];
      pos_ += n;
      values = values.subspan(n);
      if (pos_ == tip5_rate) {
        Perm::permute_mut(state_);
        pos_ = 0;
      }
    }
  }
  Tip5Digest finish() {
    if (pos_ > 0) {
      Perm::permute_mut(state_);
      pos_ = 0;
    }
    Tip5Digest d;
    for (std::size_t i = 0; i < tip5_digest_limbs; ++i) d[i] = state_[i];
    return d;
  }

 private:
  Tip5State state_{};
  std::size_t pos_ = 0;
};

template <Tip5LikePermutation Perm>
Tip5Digest tip5_sponge_hash(std::span<const field::Goldilocks> values) {
  Tip5LeafSponge<Perm> sponge;
  sponge.absorb(values);
  return sponge.finish();
}

// Lanes 0-4 of the permutation of (left, right, 0 x 6).
template <Tip5LikePermutation Perm>
Tip5Digest tip5_compress_digests(const Tip5Digest& left, const Tip5Digest& right) {
  Tip5State state{};
  for (std::size_t i = 0; i < tip5_digest_limbs; ++i) {
    state[i] = left[i];
    state[tip5_digest_limbs + i] = right[i];
  }
  state = Perm::permute(state);
  Tip5Digest d;
  for (std::size_t i = 0; i < tip5_digest_limbs; ++i) d[i] = state[i];
  return d;
}

// Incremental plain BLAKE3 over canonical 8-byte little-endian encodings, fed to the library
// through a 512-byte staging buffer (the split does not change the hash; whole 512-byte
// updates let the library batch its chunk compressions).
class Blake3FieldHasher {
 public:
  // The size of the updates fed to the library.
  static constexpr std::size_t staging_bytes = 512;

  Blake3FieldHasher() { blake3_hasher_init(&hasher_); }
  void absorb(std::span<const field::Goldilocks> values);
  Blake3Digest finish();

 private:
  blake3_hasher hasher_;
  std::uint8_t staging_[staging_bytes];
  std::size_t filled_ = 0;
};

Blake3Digest blake3_field_hash(std::span<const field::Goldilocks> values);

// BLAKE3 of the 64 bytes left || right; the order matters.
Blake3Digest blake3_compress_digests(const Blake3Digest& left, const Blake3Digest& right);

// Takes every byte out of `buffer` (leaving it empty) and returns their plain BLAKE3 hash.
Blake3Digest blake3_hash_input_buffer(std::vector<std::uint8_t>& buffer);

// Plain BLAKE3 of a byte string.
Blake3Digest blake3_hash_bytes(std::span<const std::uint8_t> bytes);

}  // namespace gq::hash
