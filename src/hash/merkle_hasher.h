#pragma once
// The (H, C) pair of a Merkle configuration: a leaf hash over a sequence of Goldilocks values,
// fed incrementally (rows of several matrices hash as their concatenation), and a 2-to-1
// compression of digests. Neither carries state.
//
//   Tip5MerkleHasher<Tip5Permutation>       configuration B (AI-PoW proof)
//   Tip5MerkleHasher<Tip5PlainPermutation>  configuration A (circuit tables of the middle layer)
//   Blake3MerkleHasher                      configuration C (final layer)

#include <concepts>
#include <span>

#include "field/goldilocks.h"
#include "hash/digest.h"
#include "hash/field_hashers.h"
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

template <Tip5LikePermutation Perm>
struct Tip5MerkleHasher {
  using Digest = Tip5Digest;
  using LeafHasher = Tip5LeafSponge<Perm>;
  static Digest compress(const Digest& left, const Digest& right) {
    return tip5_compress_digests<Perm>(left, right);
  }
};

struct Blake3MerkleHasher {
  using Digest = Blake3Digest;
  using LeafHasher = Blake3FieldHasher;
  static Digest compress(const Digest& left, const Digest& right) { return blake3_compress_digests(left, right); }
};

static_assert(MerkleHasher<Tip5MerkleHasher<Tip5Permutation>> && MerkleHasher<Blake3MerkleHasher>);

}  // namespace gq::hash
