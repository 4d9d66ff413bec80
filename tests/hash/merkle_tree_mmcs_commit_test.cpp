// Commitment and opening of the mixed-matrix scheme: tree shapes by definition (mixed, odd and
// non-power-of-two heights, injection order, caps), the batches the commit refuses, and the rows
// and siblings an opening returns.
#include <gtest/gtest.h>

#include "hash/merkle_tree_mmcs.h"
#include "mmcs_fixtures.h"
#include "platform/pool.h"

namespace gq::hash {
namespace {

using namespace test;
using Tip5H = Tip5MerkleHasher<Tip5Permutation>;

// Leaf digests are recomputed straight from the sponge, so expected trees are built from the
// definition and not by the commit code under test.
Tip5Digest H(const std::vector<Goldilocks>& v) { return tip5_sponge_hash<Tip5Permutation>(v); }
Tip5Digest C(const Tip5Digest& a, const Tip5Digest& b) { return Tip5H::compress(a, b); }

// Sizes run from the leaf layer to the root, so the last entry is 1 for a complete tree.
std::vector<std::size_t> layer_sizes(const Tip5Mmcs::BaseTree& t) {
  std::vector<std::size_t> s;
  for (const auto& l : t.digest_layers) s.push_back(l.size());
  return s;
}

TEST(MerkleTreeMmcsCommit, WorkedShapeWithEveryDepthAndOddLayers) {
  // Heights 6 (A), 3 (B), 2 (C), 1 (D), given out of order.
  const auto a = random_matrix(6, 3, 1), b = random_matrix(3, 2, 2), c = random_matrix(2, 5, 3),
             d = random_matrix(1, 1, 4);
  const Tip5Mmcs mmcs(0);
  auto [cap, tree] = mmcs.commit({c, a, d, b});
  // Six leaves pair into three nodes. Three is odd, so a fourth is added to let the next layer
  // pair up: 6, then 3 + 1 = 4, then 2, then 1.
  ASSERT_EQ(layer_sizes(tree), (std::vector<std::size_t>{6, 4, 2, 1}));
  EXPECT_EQ(tree.layer_arities, (std::vector<std::size_t>{2, 2, 2}));
  std::vector<Tip5Digest> l0, l1;
  for (std::size_t r = 0; r < 6; ++r) l0.push_back(H(row_of(a, r)));
  // Where a matrix has as many rows as the layer has real nodes, the two children are compressed
  // first and the result is then compressed with the hash of that matrix's row. The order of these
  // two steps is part of the commitment.
  for (std::size_t j = 0; j < 3; ++j) l1.push_back(C(C(l0[2 * j], l0[2 * j + 1]), H(row_of(b, j))));
  // The padding node is the plain zero digest. It has no children and takes no row from the matrix
  // of height 3.
  l1.push_back(Tip5Digest{});
  const std::vector<Tip5Digest> l2 = {C(C(l1[0], l1[1]), H(row_of(c, 0))), C(C(l1[2], l1[3]), H(row_of(c, 1)))};
  const Tip5Digest root = C(C(l2[0], l2[1]), H(row_of(d, 0)));
  EXPECT_EQ(tree.digest_layers[0], l0);
  EXPECT_EQ(tree.digest_layers[1], l1);
  EXPECT_EQ(tree.digest_layers[2], l2);
  EXPECT_EQ(cap.cap, std::vector<Tip5Digest>{root});
  ASSERT_EQ(tree.leaves.size(), 4u);  // the caller's order is kept
  EXPECT_EQ(tree.leaves[0].values(), c.values());
  EXPECT_EQ(tree.leaves[2].values(), d.values());
}

TEST(MerkleTreeMmcsCommit, EqualHeightsConcatenateInCallerOrderTallestFirst) {
  const auto x = random_matrix(4, 3, 10), y = random_matrix(4, 2, 11), s = random_matrix(2, 4, 12);
  const Tip5Mmcs mmcs(0);
  // The short matrix listed first is still hashed above the leaves; x then y form the leaves.
  const auto [cap, tree] = mmcs.commit({s, x, y});
  // Rows of equal height are joined in one hash, x's values directly followed by y's, rather than
  // hashed apart and compressed.
  for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(tree.digest_layers[0][r], H(concat({row_of(x, r), row_of(y, r)})));
  const auto [swapped, unused] = mmcs.commit({s, y, x});
  EXPECT_NE(swapped, cap);
  // Heights 8 and 2: layers of 8, 4, 2, 1; the short matrix enters the layer of 2.
  const auto tall = random_matrix(8, 2, 13), low = random_matrix(2, 3, 14);
  const auto [cap2, tree2] = mmcs.commit({tall, low});
  ASSERT_EQ(layer_sizes(tree2), (std::vector<std::size_t>{8, 4, 2, 1}));
  // No matrix has height 4, so these nodes are the bare compression of two children, with no
  // second compression against an empty row.
  for (std::size_t j = 0; j < 4; ++j)
    EXPECT_EQ(tree2.digest_layers[1][j], C(tree2.digest_layers[0][2 * j], tree2.digest_layers[0][2 * j + 1]));
  for (std::size_t j = 0; j < 2; ++j)
    EXPECT_EQ(tree2.digest_layers[2][j],
              C(C(tree2.digest_layers[1][2 * j], tree2.digest_layers[1][2 * j + 1]), H(row_of(low, j))));
}

// The first height of each case must be the tallest, since the padding check at the end compares
// it with the leaf layer. The cap is the layer of 2^cap_height digests, or the leaf layer when the
// tree has fewer: cap height 4 asks for 16, so eight rows give a cap of 8.
TEST(MerkleTreeMmcsCommit, LayerSizesAndCapsTable) {
  struct Case {
    const char* name;
    std::vector<std::size_t> heights;
    std::size_t cap_height;
    std::vector<std::size_t> layers;
    std::size_t cap_layer;
    std::size_t cap_len;
  };
  const Case cases[] = {
      {"one row", {1}, 0, {1}, 0, 1},
      {"one row, cap height 4", {1}, 4, {1}, 0, 1},
      {"max 7 pads the leaf layer", {7}, 0, {8, 4, 2, 1}, 3, 1},
      {"max 6 pads layer 1", {6}, 0, {6, 4, 2, 1}, 3, 1},
      {"cap height 4 over 8 rows is the leaf layer", {8}, 4, {8, 4, 2, 1}, 0, 8},
      {"cap height 4 over 1024 rows is layer 6", {1024, 64}, 4, {1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1}, 6, 16},
      {"cap height 1", {16, 8, 4, 2}, 1, {16, 8, 4, 2, 1}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowMajorMatrix<Goldilocks>> ms;
    for (std::size_t h : c.heights) ms.push_back(random_matrix(h, 3, h));
    const auto [cap, tree] = Tip5Mmcs(c.cap_height).commit(ms);
    EXPECT_EQ(layer_sizes(tree), c.layers);
    ASSERT_EQ(cap.size(), c.cap_len);
    for (std::size_t i = 0; i < c.cap_len; ++i) EXPECT_EQ(cap[i], tree.digest_layers[c.cap_layer][i]);
    // Height 7 gives a leaf layer of 8, whose last entry must be the zero digest. Height 6 is
    // already even, so its leaf layer has no padding.
    if (c.layers[0] > c.heights[0]) {
      EXPECT_EQ(tree.digest_layers[0].back(), Tip5Digest{});
    }
  }
}

TEST(MerkleTreeMmcsCommit, ExtensionRowsHashTheirCoefficients) {
  const auto m = random_ext_matrix(2, 4, 20);
  const auto [cap, tree] = Tip5Mmcs(0).commit_ext_matrices({m});
  for (std::size_t r = 0; r < 2; ++r) {
    const auto row = field::as_base_slice(m.row_slice(r));
    // Four extension elements per row are eight base values, and the leaf hashes those eight.
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(tree.digest_layers[0][r], H({row.begin(), row.end()}));
  }
  const auto [single_cap, single_tree] = commit_single_matrix(Tip5Mmcs(0), m);
  EXPECT_EQ(single_cap, cap);
}

TEST(MerkleTreeMmcsCommit, ConfigurationsCommitTheSameFunctionPerHash) {
  // Each pair is width, then height. The layers go 64, 32, 16, so the second matrix enters at
  // layer 2 and layer 1 takes no row.
  const auto ms = batch({{3, 64}, {7, 16}, {2, 4}}, 30);
  EXPECT_EQ(Tip5Mmcs(0).commit(ms).first, Tip5PlainMmcs(0).commit(ms).first);
  // BLAKE3 leaves and nodes by definition.
  const auto [cap, tree] = Blake3Mmcs(0).commit(ms);
  const Blake3Digest l00 = blake3_field_hash(row_of(ms[0], 0));
  EXPECT_EQ(tree.digest_layers[0][0], l00);
  const Blake3Digest l10 = blake3_compress_digests(l00, tree.digest_layers[0][1]);
  EXPECT_EQ(tree.digest_layers[1][0], l10);  // nothing of height 32
  EXPECT_EQ(tree.digest_layers[2][0], blake3_compress_digests(blake3_compress_digests(l10, tree.digest_layers[1][1]),
                                                              blake3_field_hash(row_of(ms[1], 0))));
}

// Wide rows take the whole-chunk absorption (many chunks per leaf, rows of several matrices
// meeting inside a chunk, a short last chunk); the fast configuration must still commit exactly
// what the plain one does, on any words.
TEST(MerkleTreeMmcsCommit, WideRowsCommitTheSameInBothTip5Configurations) {
  // A leaf here joins 257 + 33 = 290 values. The first matrix ends 7 values into its 26th chunk,
  // the second completes it, and 29 full chunks result. The width 25 row leaves a short chunk of
  // 5, and the width 10 row fills exactly one.
  const auto ms = batch({{257, 16}, {33, 16}, {25, 8}, {10, 4}}, 50);
  const auto [cap, tree] = Tip5Mmcs(1).commit(ms);
  const auto [plain_cap, plain_tree] = Tip5PlainMmcs(1).commit(ms);
  EXPECT_EQ(cap, plain_cap);
  EXPECT_EQ(tree.digest_layers, plain_tree.digest_layers);
  // Recomputing one leaf from the definition fixes both trees to the right value, not merely to
  // each other.
  EXPECT_EQ(tree.digest_layers[0][5], tip5_sponge_hash<Tip5PlainPermutation>(concat({row_of(ms[0], 5), row_of(ms[1], 5)})));
}

TEST(MerkleTreeMmcsCommit, OneWorkerAndManyBuildTheSameTree) {
  const auto ms = batch({{200, 1024}, {10, 512}, {30, 256}, {30, 4}}, 40);
  const auto [cap, tree] = Blake3Mmcs(2).commit(ms);
  // The limit is set only after the first commit, so that one runs with the default worker count.
  // It stays in force until the end of the test and therefore covers the second commit.
  platform::ScopedParallelismLimit limit(1);
  const auto [cap1, tree1] = Blake3Mmcs(2).commit(ms);
  EXPECT_EQ(cap1, cap);
  EXPECT_EQ(tree1.digest_layers, tree.digest_layers);
}

TEST(MerkleTreeMmcsCommitDeathTest, RefusesBatchesItCannotCommitOrBind) {
  struct Case {
    const char* name;
    std::vector<Dimensions> shapes;
    std::size_t cap_height;
    const char* message;
  };
  // A matrix at depth d must have exactly ceil(tallest / 2^d) rows. With tallest 8, depth 1 calls
  // for 4, so height 3 is refused; with tallest 6 it calls for 3, so height 3 is accepted. The
  // messages are regular expressions, hence the escaped brackets and caret.
  const Case cases[] = {
      {"empty batch", {}, 0, "all matrices have height 0"},
      {"width 0 only", {{0, 8}}, 0, "all matrices have height 0"},
      {"heights 8 and 3", {{2, 8}, {2, 3}}, 0,
       "matrix height 3 incompatible with tallest height 8; expected ceil_div\\(8, 2\\^1\\) = 4 so every global "
       "index maps to a row at depth 1"},
      {"heights 8 and 0", {{2, 8}, {2, 0}}, 0,
       "matrix height 0 incompatible with tallest height 8; expected ceil_div\\(8, 2\\^3\\) = 1"},
      {"cap layer of 6", {{1, 6}}, 3, "assertion failed: cap.len\\(\\).is_power_of_two\\(\\)"},
      // Matrices above the cap layer would not be bound by the cap.
      {"height 2 above a cap of 4 over 6", {{1, 6}, {1, 3}, {1, 2}, {1, 1}}, 2,
       "matrix height 2 incompatible with tallest height 6; expected ceil_div\\(6, 2\\^1\\) = 3 so every global "
       "index maps to a row at depth 1"},
      {"height 2 beside a whole-leaf cap", {{1, 8}, {1, 2}}, 4,
       "matrix height 2 incompatible with tallest height 8; expected ceil_div\\(8, 2\\^0\\) = 8"},
      // Every height is held to the rule before the cap's reach: the first height that breaks it
      // is named, not an unbound one listed earlier.
      {"height 1 above the cap listed before height 3", {{1, 8}, {1, 1}, {1, 3}}, 2,
       "matrix height 3 incompatible with tallest height 8; expected ceil_div\\(8, 2\\^1\\) = 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowMajorMatrix<Goldilocks>> ms;
    for (const Dimensions& d : c.shapes) ms.push_back(random_matrix(d.height, d.width, 7));
    // With width 0 the value vector is empty and no height can be derived from it, so the matrix
    // is built directly from its parts for that one case.
    if (c.shapes.size() == 1 && c.shapes[0].width == 0) ms[0] = RowMajorMatrix<Goldilocks>(std::vector<Goldilocks>{}, 0);
    // The commit runs in a child process, so its abort does not end the loop and the remaining
    // cases are still tried.
    EXPECT_DEATH(Tip5Mmcs(c.cap_height).commit(ms), c.message);
  }
}

TEST(MerkleTreeMmcsOpen, RowsAndSiblingsUpToTheCap) {
  const auto a = random_matrix(8, 3, 50), b = random_matrix(2, 2, 51);
  const Tip5Mmcs mmcs0(0);
  const auto [cap0, tree] = mmcs0.commit({b, a});
  const auto opening = mmcs0.open_batch(5, tree);
  // Index 5 counts rows of the tallest matrix. The matrix of height 2 sits two layers higher, so
  // its row is 5 >> 2 = 1. Rows come back in the caller's order, the short matrix first.
  EXPECT_EQ(opening.opened_values, (std::vector{row_of(b, 1), row_of(a, 5)}));
  // The sibling at each layer is the current index with its lowest bit flipped: 5 gives 4, then 5
  // >> 1 = 2 gives 3, then 1 gives 0.
  EXPECT_EQ(opening.opening_proof,
            (std::vector{tree.digest_layers[0][4], tree.digest_layers[1][3], tree.digest_layers[2][0]}));
  const Tip5Mmcs mmcs1(1);
  const auto [cap1, tree1] = mmcs1.commit({b, a});
  // Cap height 1 stops the path below the layer of two digests, so the last sibling drops out.
  // Comparing with the first tree works because cap height does not change the digest layers.
  EXPECT_EQ(mmcs1.open_batch(5, tree1).opening_proof, (std::vector{tree.digest_layers[0][4], tree.digest_layers[1][3]}));
  const Tip5Mmcs mmcs4(4);
  const auto [cap4, tree4] = mmcs4.commit({a});
  // Cap height 4 over eight rows makes the leaf layer itself the cap, so the leaf is checked
  // against the cap directly and no sibling is needed.
  EXPECT_TRUE(mmcs4.open_batch(7, tree4).opening_proof.empty());
  EXPECT_EQ(cap4.size(), 8u);

  // Max height 6: the layer-1 sibling of index 5 is the zero digest at position 3.
  const auto six = random_matrix(6, 2, 52);
  const auto [cap6, tree6] = mmcs0.commit({six});
  // The padding digest appears in the proof like any other sibling; leaving it out would shift the
  // siblings of the layers above.
  EXPECT_EQ(mmcs0.open_batch(5, tree6).opening_proof[1], Tip5Digest{});

  // A one-row tree: its row and no sibling.
  const auto one = random_matrix(1, 4, 53);
  const auto [cap_one, tree_one] = mmcs0.commit({one});
  const auto o = mmcs0.open_batch(0, tree_one);
  EXPECT_EQ(o.opened_values, std::vector<std::vector<Goldilocks>>{row_of(one, 0)});
  EXPECT_TRUE(o.opening_proof.empty());

  // Extension rows open as their coefficients.
  const auto e = random_ext_matrix(4, 4, 54);
  const auto [cap_e, tree_e] = mmcs0.commit_ext_matrices({e});
  const auto oe = mmcs0.open_batch_ext(2, tree_e);
  const auto flat = field::as_base_slice(e.row_slice(2));
  EXPECT_EQ(oe.opened_values, std::vector<std::vector<Goldilocks>>{std::vector<Goldilocks>(flat.begin(), flat.end())});
  EXPECT_EQ(Tip5Mmcs::get_max_height(tree_e), 4u);

  // Valid indices for height 8 are 0 to 7, so 8 is the first one refused.
  EXPECT_DEATH(mmcs0.open_batch(8, tree), "index 8 out of bounds for height 8");
  // A default-constructed tree holds no matrices, so there is no tallest height to check the index
  // against.
  EXPECT_DEATH(mmcs0.open_batch(0, Tip5Mmcs::BaseTree{}), "No committed matrices\\?");
}

}  // namespace
}  // namespace gq::hash
