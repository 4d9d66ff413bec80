// The batched BLAKE3 leaf hashes and compressions against the single hashes they stand for: leaf
// lengths on both sides of every block boundary and of the one-chunk limit (the incremental
// hasher's range), rows of several matrices, non-canonical words, counts that leave tails, rows
// past the height; and whole commits against the tree of the single hashes.
#include "hash/blake3_batch_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "field/row_major_matrix.h"
#include "hash/field_hashers.h"
#include "hash/merkle_tree_mmcs.h"
#include "hash/merkle_tree_mmcs_impl.h"
#include "mmcs_fixtures.h"
#include "platform/pool.h"
#include "support/goldilocks_order.h"

namespace gq::hash {
namespace {

using field::Goldilocks;
using gq::test::p;

// Any word, with the second representatives p .. 2^64 - 1 (which hash as their canonical value)
// often.
std::vector<field::RowMajorMatrix<Goldilocks>> group_of(std::size_t height, const std::vector<std::size_t>& widths,
                                                        std::mt19937_64& rng) {
  std::vector<field::RowMajorMatrix<Goldilocks>> ms;
  for (std::size_t w : widths) {
    std::vector<Goldilocks> v(height * w);
    for (auto& x : v) x = Goldilocks(rng() % 3 == 0 ? p + rng() % (~0ULL - p + 1) : rng());
    ms.emplace_back(v, w);
  }
  return ms;
}

// Widths in values (8 bytes each; a block is 8 values, a chunk 128): one value, a partial block,
// exact blocks, a block and a bit, a chunk less one value, an exact chunk, just over a chunk
// (the incremental hasher), several chunks, and groups whose rows meet inside a block.
TEST(Blake3BatchHash, RowsHashAsTheFieldHashOfTheirConcatenation) {
  const std::vector<std::vector<std::size_t>> shapes = {{1},     {7},     {8},       {9},       {16},
                                                        {22},    {75},    {127},     {128},     {129},
                                                        {132},   {300},   {3, 4},    {5, 3, 8}, {64, 64},
                                                        {100, 28}, {100, 29}, {2, 2, 2, 2, 2, 2, 2, 2}};
  std::mt19937_64 rng(11);
  const std::size_t height = 41;
  for (const auto& widths : shapes) {
    const auto ms = group_of(height, widths, rng);
    std::vector<field::MatrixView<Goldilocks>> group;
    for (const auto& m : ms) group.push_back(m.as_view());
    std::vector<Blake3Digest> expected(height);
    for (std::size_t r = 0; r < height; ++r) {
      std::vector<Goldilocks> row;
      for (const auto& m : ms) row.insert(row.end(), m.row_slice(r).begin(), m.row_slice(r).end());
      expected[r] = blake3_field_hash(row);
    }
    // Every count from one row to a few calls, from several first rows; the last ones run past
    // the height and wrap.
    for (std::size_t first : {0, 5, 30}) {
      for (std::size_t count = 1; count <= 40; count += (count < 18 ? 1 : 11)) {
        SCOPED_TRACE(::testing::Message() << "widths " << ::testing::PrintToString(widths) << ", rows " << first
                                          << " + " << count);
        std::vector<Blake3Digest> out(count);
        blake3_hash_rows(group, first, out);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(out[i], expected[(first + i) % height]) << i;
      }
    }
  }
  // No matrices: every leaf is the hash of the empty input.
  std::vector<Blake3Digest> out(3);
  blake3_hash_rows({}, 0, out);
  for (const Blake3Digest& d : out) EXPECT_EQ(d, blake3_field_hash({}));
}

TEST(Blake3BatchHash, PairsCompressAsTheSingleCompression) {
  std::mt19937_64 rng(12);
  for (std::size_t n : {1, 2, 7, 8, 9, 16, 17, 63, 64, 65, 200}) {
    SCOPED_TRACE(::testing::Message() << n << " pairs");
    std::vector<Blake3Digest> in(2 * n);
    for (auto& d : in)
      for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    std::vector<Blake3Digest> out(n);
    blake3_compress_pairs(in, out);
    for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(out[j], blake3_compress_digests(in[2 * j], in[2 * j + 1])) << j;
  }
}

// BLAKE3 one leaf and one node at a time: not a batched hasher, so the commit builds its tree
// with the single hashes.
struct SingleBlake3Hasher {
  using Digest = Blake3Digest;
  using LeafHasher = Blake3FieldHasher;
  static Digest compress(const Digest& left, const Digest& right) { return blake3_compress_digests(left, right); }
};
static_assert(MerkleHasher<SingleBlake3Hasher> && !BatchMerkleHasher<SingleBlake3Hasher>);

// Batches (shapes as width, height) with every depth, odd layers, groups of several matrices,
// rows of every leaf case, layers wider and narrower than a call; extension matrices too.
TEST(Blake3BatchCommit, CommitsTheTreeOfTheSingleHashes) {
  using test::batch;
  const MerkleTreeMmcs<SingleBlake3Hasher> single(0);
  const std::vector<std::vector<field::RowMajorMatrix<Goldilocks>>> batches = {
      batch({{7, 1}}, 1),
      batch({{10, 3}}, 2),
      batch({{25, 37}, {3, 19}, {4, 37}, {11, 10}, {2, 5}, {9, 3}, {10, 2}, {1, 1}}, 3),
      batch({{33, 64}, {8, 64}, {1, 16}, {130, 8}, {128, 8}}, 4),
      batch({{2, 300}, {75, 300}, {16, 150}, {24, 75}}, 5),
  };
  for (std::size_t b = 0; b < batches.size(); ++b) {
    SCOPED_TRACE(::testing::Message() << "batch " << b);
    const auto [cap, tree] = single.commit(batches[b]);
    const auto [fast_cap, fast_tree] = Blake3Mmcs(0).commit(batches[b]);
    EXPECT_EQ(fast_cap, cap);
    EXPECT_EQ(fast_tree.digest_layers, tree.digest_layers);
  }
  const auto ext = test::random_ext_matrix(24, 5, 5);
  const auto [ext_cap, ext_tree] = single.commit_ext_matrices({ext});
  const auto [cap, tree] = Blake3Mmcs(0).commit_ext_matrices({ext});
  EXPECT_EQ(cap, ext_cap);
  EXPECT_EQ(tree.digest_layers, ext_tree.digest_layers);
}

}  // namespace
}  // namespace gq::hash
