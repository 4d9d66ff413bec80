#pragma once
// The (H, C) pair of a Merkle configuration: a leaf hash over a sequence of Goldilocks values,
// fed incrementally (rows of several matrices hash as their concatenation), and a 2-to-1
// compression of digests. Neither carries state.
//
//   Tip5MerkleHasher<Tip5Permutation>       layer L0 (AI-PoW proof)
//   Tip5MerkleHasher<Tip5PlainPermutation>  layer L1 (circuit tables of the middle layer)
//   Blake3MerkleHasher                      layer L2 (final layer)
//
// A `BatchMerkleHasher` also hashes many rows and compresses many pairs per call, which the commit
// uses for whole layers. All three do: the Tip5 configurations on the batched kernels (the two
// realisations of the permutation are one function, so the tree is the same bit for bit, and
// the permutation a configuration names still drives its single hashes: openings,
// verification), BLAKE3 on the library's many-input compression (blake3_batch_hash.h).
// The Tip5 hashers also take rows column block by column block (`StreamingMerkleHasher`).

#include <concepts>
#include <span>
#include <vector>

#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "hash/blake3_batch_hash.h"
#include "hash/digest.h"
#include "hash/field_hashers.h"
#include "hash/tip5_batch_hash.h"
#include "hash/tip5_permutation.h"

namespace gq::hash {

template <class H>
concept MerkleHasher = requires(typename H::LeafHasher leaf, std::span<const field::Goldilocks> values,
                                const typename H::Digest& d) {
  typename H::Digest;
  { leaf.absorb(values) };
  { leaf.finish() } -> std::same_as<typename H::Digest>;
  { H::compress(d, d) } -> std::same_as<typename H::Digest>;
};

// hash_rows(group, first, out): out[i] = the leaf of row first + i over the group (every matrix of
// one height); compress_pairs(in, out): out[j] = compress(in[2 j], in[2 j + 1]). `batch_rows`
// rows or pairs make whole batches.
template <class H>
concept BatchMerkleHasher =
    MerkleHasher<H> && requires(std::span<const field::MatrixView<field::Goldilocks>> group, std::size_t first,
                                std::span<typename H::Digest> out, std::span<const typename H::Digest> in) {
      { H::hash_rows(group, first, out) };
      { H::compress_pairs(in, out) };
      { H::batch_rows } -> std::convertible_to<std::size_t>;
    };

// RowSponges: the leaf hashes of many rows whose columns arrive in blocks, in column order
// (`Tip5RowSponges`), so that a matrix can be committed one band of columns at a time without
// ever being held whole.
template <class H>
concept StreamingMerkleHasher =
    BatchMerkleHasher<H> && requires(typename H::RowSponges sponges,
                                     std::span<const field::MatrixView<field::Goldilocks>> blocks) {
      typename H::RowSponges;
      { sponges.absorb(blocks) };
      { sponges.finish() } -> std::same_as<std::vector<typename H::Digest>>;
      { H::RowSponges::rate } -> std::convertible_to<std::size_t>;
    };

template <Tip5LikePermutation Perm>
struct Tip5MerkleHasher {
  using Digest = Tip5Digest;
  using LeafHasher = Tip5LeafSponge<Perm>;
  using RowSponges = Tip5RowSponges;
  static constexpr std::size_t batch_rows = tip5_batch_rows;
  static Digest compress(const Digest& left, const Digest& right) {
    return tip5_compress_digests<Perm>(left, right);
  }
  static void hash_rows(std::span<const field::MatrixView<field::Goldilocks>> group, std::size_t first,
                        std::span<Digest> out) {
    tip5_hash_rows(group, first, out);
  }
  static void compress_pairs(std::span<const Digest> in, std::span<Digest> out) {
    tip5_compress_pairs(in, out);
  }
};

struct Blake3MerkleHasher {
  using Digest = Blake3Digest;
  using LeafHasher = Blake3FieldHasher;
  static constexpr std::size_t batch_rows = blake3_batch_rows;
  static Digest compress(const Digest& left, const Digest& right) { return blake3_compress_digests(left, right); }
  static void hash_rows(std::span<const field::MatrixView<field::Goldilocks>> group, std::size_t first,
                        std::span<Digest> out) {
    blake3_hash_rows(group, first, out);
  }
  static void compress_pairs(std::span<const Digest> in, std::span<Digest> out) { blake3_compress_pairs(in, out); }
};

static_assert(StreamingMerkleHasher<Tip5MerkleHasher<Tip5Permutation>> &&
              StreamingMerkleHasher<Tip5MerkleHasher<Tip5PlainPermutation>> && BatchMerkleHasher<Blake3MerkleHasher> &&
              !StreamingMerkleHasher<Blake3MerkleHasher>);

}  // namespace gq::hash
