// The batched Tip5 kernels and the batched leaf hashes and compressions: every kernel this build
// carries, chosen through the test hook, against the plain permutation and the single-state
// sponge, on words that stress the reductions, at row counts and widths that leave tails; and
// whole commits on every kernel against the tree of the single hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "field/row_major_matrix.h"
#include "hash/detail/tip5_kernels.h"
#include "hash/field_hashers.h"
#include "hash/merkle_tree_mmcs.h"
#include "hash/merkle_tree_mmcs_impl.h"
#include "hash/tip5_batch_hash.h"
#include "hash/tip5_permutation.h"
#include "mmcs_fixtures.h"
#include "platform/pool.h"
#include "support/goldilocks_order.h"
#include "support/kernels_under_test.h"

namespace gq::hash {
namespace {

using detail::Tip5BatchKernel;
using ScopedTip5BatchKernel = platform::ScopedKernelForTesting<Tip5BatchKernel>;

// Every batched kernel this processor runs, narrowest first (the portable one first).
std::vector<const Tip5BatchKernel*> runnable_kernels() { return detail::tip5_batch_kernels.runnable(); }
// Those of them this program compares.
std::vector<const Tip5BatchKernel*> compared_kernels() {
  return gq::test::kernels_under_test(detail::tip5_batch_kernels);
}
using field::Goldilocks;
using gq::test::p;

// Zeros, ones, p - 1 (which the S-box leaves alone), the second representatives p .. 2^64 - 1,
// words with many 0xff bytes, and plain random words.
std::uint64_t batch_edge_word(std::mt19937_64& rng) {
  static constexpr std::uint64_t edges[] = {0,
                                            1,
                                            p - 1,
                                            p - 2,
                                            p,
                                            p + 1,
                                            ~0ULL,
                                            0xFFFFFFFFULL,
                                            1ULL << 32,
                                            1ULL << 63,
                                            0xFFFFFFFE00000000ULL,
                                            0x00FF00FF00FF00FFULL};
  switch (rng() % 4) {
    case 0:
      return edges[rng() % std::size(edges)];
    case 1:
      return p + rng() % (~0ULL - p + 1);
    default:
      return rng();
  }
}

Tip5State state_of(const std::uint64_t* words) {
  Tip5State s;
  for (std::size_t i = 0; i < tip5_state_width; ++i) s[i] = Goldilocks(words[i]);
  return s;
}

std::vector<std::uint64_t> word_vector_of(const Tip5State& s) {
  std::vector<std::uint64_t> w;
  for (const Goldilocks& x : s) w.push_back(x.word());
  return w;
}

std::vector<std::string> kernel_names() {
  std::vector<std::string> names;
  for (const Tip5BatchKernel* k : detail::tip5_batch_kernels.compiled()) names.emplace_back(k->name);
  return names;
}

// Every build carries every kernel; the processor decides which run.
TEST(Tip5BatchKernels, EveryKernelIsCompiledAndTheWidestTheHostRunsIsUsed) {
  EXPECT_EQ(kernel_names(), (std::vector<std::string>{"portable", "avx2", "avx512vbmi"}));
  // Under the AVX-512 emulation the eight-lane kernel runs wherever AVX2 does.
#if defined(GQ_AVX512_EMULATED)
  const bool wide = true;
#else
  const bool wide = platform::host_supports(platform::Isa::Avx512Vbmi);
#endif
  const std::string widest_name = wide ? "avx512vbmi" : platform::host_supports(platform::Isa::Avx2) ? "avx2" : "portable";
  const Tip5BatchKernel* widest = runnable_kernels().back();
  EXPECT_EQ(widest->name, widest_name);
  EXPECT_EQ(detail::tip5_batch_kernel().name, widest_name);
  for (const Tip5BatchKernel* k : detail::tip5_batch_kernels.compiled()) {
    EXPECT_LE(k->width, detail::tip5_batch_max_width);
    EXPECT_EQ(detail::tip5_batch_max_width % k->width, 0u) << k->name;
  }
  for (const Tip5BatchKernel* k : runnable_kernels()) {
    {
      ScopedTip5BatchKernel chosen(detail::tip5_batch_kernels, k->name);
      EXPECT_EQ(detail::tip5_batch_kernel().name, k->name);
    }
    EXPECT_EQ(detail::tip5_batch_kernel().name, widest->name);
  }
}

TEST(Tip5BatchKernels, PermuteIsThePlainPermutationOfEveryState) {
  std::mt19937_64 rng(0x5eed);
  for (const Tip5BatchKernel* kp : compared_kernels()) {
    const Tip5BatchKernel& k = *kp;
    SCOPED_TRACE(std::string(k.name));
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<std::uint64_t> states(tip5_state_width * k.width);
      for (auto& w : states) w = trial % 2 ? batch_edge_word(rng) : rng();
      if (trial == 0) std::fill(states.begin(), states.end(), 0);  // the all-zero known answer
      std::vector<std::uint64_t> expected;
      for (std::size_t s = 0; s < k.width; ++s) {
        const auto w = word_vector_of(Tip5PlainPermutation::permute(state_of(&states[tip5_state_width * s])));
        expected.insert(expected.end(), w.begin(), w.end());
      }
      k.permute(states.data());
      ASSERT_EQ(states, expected) << "trial " << trial;
    }
    std::vector<std::uint64_t> zero(tip5_state_width * k.width, 0);
    k.permute(zero.data());
    EXPECT_EQ(zero[0], 5196576639469189654ULL);
    EXPECT_EQ(zero[tip5_state_width * (k.width - 1) + 15], 13982954570975499169ULL);
  }
}

// Rows at unrelated addresses (one vector each, odd offsets), any words in states and rows.
TEST(Tip5BatchKernels, AbsorbIsTheLoopOfOverwriteAndPermutePerState) {
  std::mt19937_64 rng(0xab50);
  for (const Tip5BatchKernel* kp : compared_kernels()) {
    const Tip5BatchKernel& k = *kp;
    for (std::size_t chunks : {0, 1, 2, 5}) {
      for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(::testing::Message() << k.name << ", " << chunks << " chunks, trial " << trial);
        std::vector<std::uint64_t> states(tip5_state_width * k.width);
        for (auto& w : states) w = batch_edge_word(rng);
        std::vector<std::vector<std::uint64_t>> storage(k.width);
        std::vector<const std::uint64_t*> rows;
        for (auto& r : storage) {
          r.resize(1 + tip5_rate * chunks);
          for (auto& w : r) w = batch_edge_word(rng);
          rows.push_back(r.data() + 1);
        }
        std::vector<std::uint64_t> expected;
        for (std::size_t s = 0; s < k.width; ++s) {
          Tip5State st = state_of(&states[tip5_state_width * s]);
          for (std::size_t c = 0; c < chunks; ++c) {
            for (std::size_t i = 0; i < tip5_rate; ++i) st[i] = Goldilocks(rows[s][tip5_rate * c + i]);
            Tip5PlainPermutation::permute_mut(st);
          }
          const auto w = word_vector_of(st);
          expected.insert(expected.end(), w.begin(), w.end());
        }
        k.absorb(states.data(), rows.data(), chunks);
        ASSERT_EQ(states, expected);
      }
    }
  }
}

// A group of matrices of one height and the given widths, any words.
std::vector<field::RowMajorMatrix<Goldilocks>> group_of(std::size_t height, std::vector<std::size_t> widths,
                                                        std::mt19937_64& rng) {
  std::vector<field::RowMajorMatrix<Goldilocks>> ms;
  for (std::size_t w : widths) {
    std::vector<Goldilocks> v(height * w);
    for (auto& x : v) x = Goldilocks(batch_edge_word(rng));
    ms.emplace_back(v, w);
  }
  return ms;
}

// Widths that put chunk boundaries everywhere: single values, short rows, exact chunks, rows of
// several matrices meeting inside a chunk, long rows with a short last chunk.
TEST(Tip5BatchHash, RowsHashAsTheSpongeOverTheirConcatenation) {
  const std::vector<std::vector<std::size_t>> shapes = {
      {1}, {9}, {10}, {11}, {37}, {3, 4}, {7, 3, 10}, {10, 10}, {13, 1, 26}, {4, 4, 4, 4, 4}, {250}};
  std::mt19937_64 rng(7);
  for (const Tip5BatchKernel* kp : compared_kernels()) {
    const Tip5BatchKernel& k = *kp;
    ScopedTip5BatchKernel chosen(detail::tip5_batch_kernels, k.name);
    for (const auto& widths : shapes) {
      const std::size_t height = 19;
      const auto ms = group_of(height, widths, rng);
      std::vector<field::MatrixView<Goldilocks>> group;
      for (const auto& m : ms) group.push_back(m.as_view());
      std::vector<Tip5Digest> expected(height);
      for (std::size_t r = 0; r < height; ++r) {
        std::vector<Goldilocks> row;
        for (const auto& m : ms) row.insert(row.end(), m.row_slice(r).begin(), m.row_slice(r).end());
        expected[r] = tip5_sponge_hash<Tip5PlainPermutation>(row);
      }
      // Every count from one row to a few batches, from several first rows.
      for (std::size_t first : {0, 3}) {
        for (std::size_t count = 1; first + count <= height; count += (count < 9 ? 1 : 5)) {
          SCOPED_TRACE(::testing::Message() << k.name << ", widths " << ::testing::PrintToString(widths)
                                            << ", rows " << first << " + " << count);
          std::vector<Tip5Digest> out(count);
          tip5_hash_rows(group, first, out);
          ASSERT_TRUE(
              std::equal(out.begin(), out.end(), expected.begin() + static_cast<std::ptrdiff_t>(first)));
          for (const Tip5Digest& d : out)
            for (const Goldilocks& x : d) ASSERT_LT(x.word(), p);
        }
      }
    }
    // No matrices: every leaf is the empty input's zero digest.
    std::vector<Tip5Digest> out(3, Tip5Digest{Goldilocks(1)});
    tip5_hash_rows({}, 0, out);
    for (const Tip5Digest& d : out) EXPECT_EQ(d, Tip5Digest{});
  }
}

TEST(Tip5BatchHash, PairsCompressAsTheSingleCompression) {
  std::mt19937_64 rng(8);
  for (const Tip5BatchKernel* kp : compared_kernels()) {
    const Tip5BatchKernel& k = *kp;
    ScopedTip5BatchKernel chosen(detail::tip5_batch_kernels, k.name);
    for (std::size_t n : {1, 2, 3, 4, 7, 8, 9, 17}) {
      SCOPED_TRACE(::testing::Message() << k.name << ", " << n << " pairs");
      std::vector<Tip5Digest> in(2 * n);
      for (auto& d : in)
        for (auto& x : d) x = Goldilocks(batch_edge_word(rng));
      std::vector<Tip5Digest> out(n);
      tip5_compress_pairs(in, out);
      for (std::size_t j = 0; j < n; ++j)
        ASSERT_EQ(out[j], tip5_compress_digests<Tip5PlainPermutation>(in[2 * j], in[2 * j + 1])) << j;
    }
  }
}

// The Tip5 hashes one leaf and one node at a time on the plain permutation: not a batched
// hasher, so the commit builds its tree with the single hashes.
struct SingleTip5Hasher {
  using Digest = Tip5Digest;
  using LeafHasher = Tip5LeafSponge<Tip5PlainPermutation>;
  static Digest compress(const Digest& left, const Digest& right) {
    return tip5_compress_digests<Tip5PlainPermutation>(left, right);
  }
};
static_assert(MerkleHasher<SingleTip5Hasher> && !BatchMerkleHasher<SingleTip5Hasher>);
static_assert(BatchMerkleHasher<Tip5MerkleHasher<Tip5Permutation>> &&
              BatchMerkleHasher<Tip5MerkleHasher<Tip5PlainPermutation>>);

// Batches (shapes as width, height) with every depth, odd layers, groups of several matrices, rows straddling
// chunks, and layers wider and narrower than a kernel call; extension matrices hash their coefficients.
TEST(Tip5BatchCommit, EveryKernelCommitsTheTreeOfTheSingleHashes) {
  using test::batch;
  const MerkleTreeMmcs<SingleTip5Hasher> single(0);
  const std::vector<std::vector<field::RowMajorMatrix<Goldilocks>>> batches = {
      batch({{7, 1}}, 1),
      batch({{10, 3}}, 2),
      batch({{25, 37}, {3, 19}, {4, 37}, {11, 10}, {2, 5}, {9, 3}, {10, 2}, {1, 1}}, 3),
      batch({{33, 64}, {10, 64}, {1, 16}, {250, 8}}, 4),
  };
  const auto ext = test::random_ext_matrix(24, 5, 5);
  const auto [ext_cap, ext_tree] = single.commit_ext_matrices({ext});
  for (const Tip5BatchKernel* kp : compared_kernels()) {
    const Tip5BatchKernel& k = *kp;
    ScopedTip5BatchKernel chosen(detail::tip5_batch_kernels, k.name);
    for (std::size_t b = 0; b < batches.size(); ++b) {
      SCOPED_TRACE(::testing::Message() << k.name << ", batch " << b);
      const auto [cap, tree] = single.commit(batches[b]);
      const auto [fast_cap, fast_tree] = Tip5Mmcs(0).commit(batches[b]);
      EXPECT_EQ(fast_cap, cap);
      EXPECT_EQ(fast_tree.digest_layers, tree.digest_layers);
      const auto [plain_cap, plain_tree] = Tip5PlainMmcs(0).commit(batches[b]);
      EXPECT_EQ(plain_tree.digest_layers, tree.digest_layers);
    }
    const auto [cap, tree] = Tip5Mmcs(0).commit_ext_matrices({ext});
    EXPECT_EQ(cap, ext_cap) << k.name;
    EXPECT_EQ(tree.digest_layers, ext_tree.digest_layers) << k.name;
  }
}

// Rows whose columns arrive in blocks, block widths putting chunk boundaries everywhere (inside a
// block, between blocks, empty blocks, one value at a time), over several absorb calls: every row
// hashes as the sponge over the whole row, on every kernel, at row counts that leave tails.
TEST(Tip5RowSponges, ColumnBlocksHashAsTheWholeRows) {
  // Each entry: the absorb calls, each a list of block widths.
  const std::vector<std::vector<std::vector<std::size_t>>> splits = {
      {{37}},
      {{10, 10, 10, 7}},
      {{3, 7}, {1, 26}},
      {{0, 9}, {1}, {}, {20, 7}},
      {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}},
      {{4}},
      {{10}},
      {{25, 25, 25}, {25, 25, 25, 25, 25, 25, 23}}};
  std::mt19937_64 rng(11);
  for (const Tip5BatchKernel* kp : compared_kernels()) {
    const Tip5BatchKernel& k = *kp;
    ScopedTip5BatchKernel chosen(detail::tip5_batch_kernels, k.name);
    for (std::size_t rows : {1, 3, 8, 19, 100}) {
      for (const auto& calls : splits) {
        SCOPED_TRACE(::testing::Message() << k.name << ", " << rows << " rows, blocks "
                                          << ::testing::PrintToString(calls));
        std::vector<std::size_t> widths;
        for (const auto& call : calls) widths.insert(widths.end(), call.begin(), call.end());
        const auto blocks = group_of(rows, widths, rng);
        Tip5RowSponges sponges(rows);
        ASSERT_EQ(sponges.rows(), rows);
        std::size_t next = 0;
        for (const auto& call : calls) {
          std::vector<field::MatrixView<Goldilocks>> views;
          for (std::size_t i = 0; i < call.size(); ++i) views.push_back(blocks[next++].as_view());
          sponges.absorb(views);
        }
        const std::vector<Tip5Digest> got = sponges.finish();
        ASSERT_EQ(got.size(), rows);
        for (std::size_t r = 0; r < rows; ++r) {
          std::vector<Goldilocks> row;
          for (const auto& b : blocks) row.insert(row.end(), b.row_slice(r).begin(), b.row_slice(r).end());
          ASSERT_EQ(got[r], tip5_sponge_hash<Tip5PlainPermutation>(row)) << "row " << r;
          for (const Goldilocks& x : got[r]) ASSERT_LT(x.word(), p);
        }
      }
    }
  }
  // Nothing absorbed: the empty input's zero digest.
  EXPECT_EQ(Tip5RowSponges(5).finish(), std::vector<Tip5Digest>(5, Tip5Digest{}));
}

// A batch of one height committed from its leaf digests is the batch's own tree: the same cap and
// layers at every cap height, and the same siblings at every index; the tree keeps no rows.
TEST(Tip5BatchCommit, LeafDigestsCommitTheTreeOfTheMatrices) {
  using test::batch;
  const std::vector<std::vector<field::RowMajorMatrix<Goldilocks>>> batches = {
      batch({{7, 1}}, 21), batch({{10, 2}}, 22), batch({{25, 64}, {3, 64}, {11, 64}}, 23), batch({{2478, 16}}, 24)};
  for (const auto& ms : batches) {
    for (std::size_t cap_height : {0, 1, 4}) {
      SCOPED_TRACE(::testing::Message() << ms.size() << " matrices of height " << ms[0].height() << ", cap height "
                                        << cap_height);
      const Tip5Mmcs mmcs(cap_height);
      const auto [cap, tree] = mmcs.commit(ms);
      std::vector<field::MatrixView<Goldilocks>> views;
      for (const auto& m : ms) views.push_back(m.as_view());
      Tip5RowSponges sponges(ms[0].height());
      sponges.absorb(views);
      const auto [leaf_cap, leaf_tree] = mmcs.commit_leaf_digests(test::dimensions_of(ms), sponges.finish());
      EXPECT_EQ(leaf_cap, cap);
      EXPECT_EQ(leaf_tree.digest_layers, tree.digest_layers);
      EXPECT_EQ(leaf_tree.layer_arities, tree.layer_arities);
      EXPECT_EQ(leaf_tree.dimensions, test::dimensions_of(ms));
      EXPECT_TRUE(leaf_tree.leaves.empty());
      EXPECT_EQ(Tip5Mmcs::get_max_height(leaf_tree), ms[0].height());
      for (std::size_t index = 0; index < ms[0].height(); ++index) {
        const auto opening = mmcs.open_batch(index, tree);
        ASSERT_EQ(mmcs.opening_proof(index, leaf_tree), opening.opening_proof) << index;
        ASSERT_EQ(mmcs.opening_proof(index, tree), opening.opening_proof) << index;
        ASSERT_TRUE(mmcs.verify_batch(leaf_cap, test::dimensions_of(ms), index, opening).has_value());
      }
    }
  }
}

TEST(Tip5BatchCommitDeathTest, LeafDigestsNeedOneHeightAndOneDigestPerRow) {
  const Tip5Mmcs mmcs(0);
  const std::vector<Tip5Digest> four(4);
  EXPECT_DEATH(mmcs.commit_leaf_digests({{3, 4}, {2, 2}}, four), "leaf digests of a batch of several heights");
  EXPECT_DEATH(mmcs.commit_leaf_digests({{3, 4}}, std::vector<Tip5Digest>(3)),
               "leaf digests of a batch of several heights");
  EXPECT_DEATH(mmcs.commit_leaf_digests({}, {}), "all matrices have height 0");
  const auto [cap, tree] = mmcs.commit_leaf_digests({{3, 4}}, four);
  EXPECT_DEATH(mmcs.open_batch(1, tree), "the tree keeps no rows to open");
  EXPECT_DEATH(mmcs.opening_proof(4, tree), "index 4 out of bounds for height 4");
}

TEST(Tip5BatchCommit, OneWorkerAndManyBuildTheSameTree) {
  const auto ms = test::batch({{123, 300}, {40, 150}, {7, 38}, {2, 38}}, 6);
  const auto [cap, tree] = Tip5Mmcs(2).commit(ms);
  platform::ScopedParallelismLimit limit(1);
  const auto [cap1, tree1] = Tip5Mmcs(2).commit(ms);
  EXPECT_EQ(cap1, cap);
  EXPECT_EQ(tree1.digest_layers, tree.digest_layers);
}

}  // namespace
}  // namespace gq::hash
