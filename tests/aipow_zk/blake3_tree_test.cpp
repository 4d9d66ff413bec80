// The portable BLAKE3 compression and the keyed tree against the BLAKE3 library: a tree root
// finalised with ROOT must be the library's keyed hash of the zero-padded bytes, and every
// selective opening must rebuild that root from the selected chunks and its siblings alone.
// Inputs are the pattern i % 251, whose period never lines up with blocks or chunks.
#include "aipow_zk/chips/blake3_tree.h"

#include <blake3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aipow/strip_chunks.h"
#include "platform/hex.h"
#include "platform/pool.h"

namespace gq::aipow_zk::chips {
namespace {

// shift starts the sequence at another value, so tests can use inputs that differ from the default
// one: with shift 3 the first byte is 3.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t shift = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i + shift) % 251);
  return v;
}

// The key is built once and lives until the program ends, which lets OpeningWalk keep a reference
// to it. 7 is odd, so the 32 bytes are distinct even though the values wrap past 255 from i = 14
// on.
const Blake3Cv& test_key() {
  static const Blake3Cv key = [] {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + 7 * i);
    return blake3_cv_from_bytes(bytes);
  }();
  return key;
}

std::string hex_of(const Blake3Cv& cv) { return platform::hex_encode(blake3_cv_to_bytes(cv)); }

// The library's keyed hash of the bytes zero-padded to whole chunks (one zero chunk when empty).
std::string library_keyed_hash(const std::vector<std::uint8_t>& bytes, const Blake3Cv& key) {
  std::vector<std::uint8_t> padded = bytes;
  // 1025 bytes become 2048. For 0 bytes the division gives 0, and the max raises it to one chunk.
  padded.resize(std::max<std::size_t>(1, (bytes.size() + 1023) / 1024) * 1024, 0);
  const auto key_bytes = blake3_cv_to_bytes(key);
  blake3_hasher h;
  blake3_hasher_init_keyed(&h, key_bytes.data());
  blake3_hasher_update(&h, padded.data(), padded.size());
  std::array<std::uint8_t, 32> out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  return platform::hex_encode(out);
}

// Chunk `chunk` hashed with ROOT on its last block: the root of a one-chunk tree.
Blake3Cv lone_chunk_root(const std::vector<std::uint8_t>& bytes, std::uint64_t chunk, const Blake3Cv& key) {
  // The buffer starts zeroed, and a short last chunk is hashed with zeros after its data.
  std::array<std::uint8_t, 1024> buffer{};
  copy_chunk(bytes, chunk, buffer);
  // In keyed mode the chain starts from the key instead of the IV, and the output of one block is
  // the input of the next.
  Blake3Cv cv = key;
  for (std::size_t b = 0; b < blake3_chunk_blocks; ++b) {
    const auto block = std::span<const std::uint8_t, 64>(buffer.data() + 64 * b, 64);
    // root is passed as true for all blocks. The result can match the library only if
    // chunk_block_params sets ROOT on the last block alone.
    cv = blake3_compress_cv(cv, blake3_block_from_bytes(block), chunk_block_params(chunk, b, true));
  }
  return cv;
}

// The left child fills words 0..7 and the right child words 8..15, so exchanging them gives
// another parent. The key takes the chaining input here too.
Blake3Cv parent_of(const Blake3Cv& left, const Blake3Cv& right, const Blake3Cv& key, bool root) {
  Blake3Words block{};
  for (std::size_t i = 0; i < 8; ++i) {
    block[i] = left[i];
    block[8 + i] = right[i];
  }
  return blake3_compress_cv(key, block, parent_params(root));
}

// The root of the whole tree, finalised as the trace finalises it.
Blake3Cv finalized_root(const std::vector<std::uint8_t>& bytes, const Blake3Cv& key) {
  const std::vector<Blake3Cv> cvs = hash_chunks_to_cvs(bytes, key, 0, aipow::chunk_count_of(bytes.size()));
  // A single chunk has no parent node, so ROOT must go on its last block.
  if (cvs.size() == 1) return lone_chunk_root(bytes, 0, key);
  // The top split is done here because ROOT belongs to the topmost parent alone: both halves are
  // computed as ordinary subtrees and joined with the flag set. Five chunks split into 4 and 1.
  const std::uint64_t mid = tree_left_size(cvs.size());
  return parent_of(blake3_subtree_root(cvs, 0, mid, key), blake3_subtree_root(cvs, mid, cvs.size(), key), key,
                   true);
}

// Rebuilds the CV of lo..hi-1 from an opening only: selected chunk CVs and siblings, consumed in
// tree order; a sibling whose range is not the node's fails the test.
struct OpeningWalk {
  // The walk holds references, so the selection, the opening and the key must outlive it.
  const std::vector<std::uint64_t>& selected;
  const SelectiveOpening& opening;
  const Blake3Cv& key;
  // The cursor into opening.siblings. After a full walk it must equal their number; a smaller
  // value means the opening carries siblings the tree does not need.
  std::size_t next_sibling = 0;

  // Ranges are half-open. For five chunks with chunk 2 selected, the walk splits at 4 and then at
  // 2, takes the sibling 0..2, uses the opened CV of chunk 2, and then takes the siblings 3..4 and
  // 4..5.
  Blake3Cv cv(std::uint64_t lo, std::uint64_t hi, bool root) {
    std::size_t opened = 0, first = selected.size();
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (selected[i] >= lo && selected[i] < hi) {
        // The position in selected is also the position in selected_cvs, as both lists have the
        // same order.
        first = std::min(first, i);
        ++opened;
      }
    }
    // Nothing under this node was opened, so its CV can come only from a sibling, and the walk
    // goes no deeper here.
    if (opened == 0) {
      EXPECT_LT(next_sibling, opening.siblings.size());
      // EXPECT_LT does not stop the test, so at() is what prevents a read past the end when
      // siblings run out.
      const AuthSibling& s = opening.siblings.at(next_sibling++);
      EXPECT_EQ(s.lo, lo);
      EXPECT_EQ(s.hi, hi);
      return s.cv;
    }
    // root is not applied to a single chunk, so a one-chunk tree must be handled by
    // lone_chunk_root instead.
    if (hi - lo == 1) return opening.selected_cvs.at(first);
    const std::uint64_t mid = lo + tree_left_size(hi - lo);
    // Left and right are separate statements because both advance next_sibling. As arguments of a
    // single call they could be evaluated in either order, and the siblings would be taken by the
    // wrong nodes.
    const Blake3Cv left = cv(lo, mid, false);
    const Blake3Cv right = cv(mid, hi, false);
    return parent_of(left, right, key, root);
  }
};

TEST(Blake3Compression, KnownAnswersOfOneBlockHashes) {
  // The empty input: one block of zeros, length 0, CHUNK_START | CHUNK_END | ROOT under the IV.
  const Blake3Words empty = blake3_compress(blake3_iv, Blake3Words{}, 0, 0, 0, 11);
  Blake3Cv digest{};
  // The 32-byte digest is the first half of the sixteen output words.
  std::copy(empty.begin(), empty.begin() + 8, digest.begin());
  EXPECT_EQ(hex_of(digest), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");

  // A keyed 64-byte message, flags 27 as the jackpot hash uses them, against the library.
  const std::vector<std::uint8_t> msg = pattern(64, 3);
  // 27 is 1 + 2 + 8 + 16: a single block that starts and ends its chunk, is the root, and is
  // keyed.
  const Blake3Cv out =
      blake3_compress_cv(test_key(), blake3_block_from_bytes(std::span<const std::uint8_t, 64>(msg)),
                         CompressionParams{0, 64, 27, 0});
  const auto key_bytes = blake3_cv_to_bytes(test_key());
  blake3_hasher h;
  blake3_hasher_init_keyed(&h, key_bytes.data());
  blake3_hasher_update(&h, msg.data(), msg.size());
  std::array<std::uint8_t, 32> expected{};
  blake3_hasher_finalize(&h, expected.data(), expected.size());
  EXPECT_EQ(hex_of(out), platform::hex_encode(expected));
}

TEST(Blake3Compression, SecondHalfOfTheOutputFeedsTheChainingValueForward) {
  const Blake3Cv cv = blake3_cv_from_bytes(std::span<const std::uint8_t, 32>(pattern(32, 9)));
  const Blake3Words block = blake3_block_from_bytes(std::span<const std::uint8_t, 64>(pattern(64, 1)));
  const Blake3Words out = blake3_compress(cv, block, 0x89ABCDEF, 0x1234, 64, 20);
  // Rerun the rounds by quarter-layers and compare both halves of the output.
  Blake3Words v = blake3_initial_state(cv, CompressionParams{0x89ABCDEF, 64, 20, 0x1234});
  Blake3Words m = block;
  for (int r = 0; r < blake3_rounds; ++r) {
    for (int layer = 0; layer < 4; ++layer) blake3_quarter_layer(v, m, layer);
    // The message is permuted between rounds; the permutation after the last round changes m,
    // which is not read again.
    m = blake3_permute(m);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    // The first eight words XOR the two halves of the state; the other eight XOR the upper half
    // with the incoming chaining value.
    EXPECT_EQ(out[i], v[i] ^ v[i + 8]);
    EXPECT_EQ(out[i + 8], v[i + 8] ^ cv[i]);
  }
}

// The low counter fills bits 0..31, the high counter 32..47, the flags 48..55 and the length
// 56..62. Length 64 is therefore 2^6 * 2^56 = 2^62, and with every field at its maximum the word
// is 2^63 - 1, which shows that the fields meet without gap or overlap.
TEST(Blake3Compression, ParameterWordPacksCounterFlagsAndLength) {
  EXPECT_EQ(parameter_word(CompressionParams{0, 64, 0x0B, 0}),
            (std::uint64_t{1} << 62) + (std::uint64_t{0x0B} << 48));
  EXPECT_EQ(parameter_word(CompressionParams{0xFFFFFFFF, 127, 0xFF, 0xFFFF}), (std::uint64_t{1} << 63) - 1);
  EXPECT_EQ(parameter_word(CompressionParams{5, 64, 18, 2}),
            5 + (std::uint64_t{2} << 32) + (std::uint64_t{18} << 48) + (std::uint64_t{64} << 56));
}

// The flags add up from 16 for keyed, 1 for the first block of a chunk, 2 for the last, 4 for a
// parent and 8 for the root: 26 = 16 + 2 + 8. The last row splits a counter above 32 bits into low
// 9 and high 5.
TEST(Blake3Tree, BlockAndParentParameters) {
  struct Case {
    std::uint64_t chunk;
    std::size_t block;
    bool root;
    CompressionParams expected;
  };
  const Case cases[] = {
      {0, 0, false, {0, 64, 17, 0}},
      {3, 7, false, {3, 64, 16, 0}},
      {3, 15, false, {3, 64, 18, 0}},
      {0, 15, true, {0, 64, 26, 0}},
      {(std::uint64_t{5} << 32) + 9, 1, false, {9, 64, 16, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_EQ(chunk_block_params(c.chunk, c.block, c.root), c.expected);
  }
  // Parents use counter 0 wherever they stand in the tree.
  EXPECT_EQ(parent_params(false), (CompressionParams{0, 64, 20, 0}));
  EXPECT_EQ(parent_params(true), (CompressionParams{0, 64, 28, 0}));
  // The left part is the largest power of two strictly below the count, so 4 splits into 2 and 2,
  // not 4 and 0.
  EXPECT_EQ(tree_left_size(2), 1u);
  EXPECT_EQ(tree_left_size(3), 2u);
  EXPECT_EQ(tree_left_size(4), 2u);
  EXPECT_EQ(tree_left_size(5), 4u);
  EXPECT_EQ(tree_left_size(9), 8u);
}

TEST(Blake3Tree, FinalisedRootIsTheLibrarysKeyedHash) {
  // The lengths cover the empty input, partial and full chunks, balanced trees of 2, 4 and 8
  // chunks, and uneven ones such as 14 chunks for 13 * 1024 + 1 bytes.
  for (const std::size_t len : {0u, 1u, 64u, 1023u, 1024u, 1025u, 2048u, 3u * 1024 + 5, 4096u, 5u * 1024 + 17,
                                8u * 1024, 9u * 1024 + 1000, 13u * 1024 + 1}) {
    SCOPED_TRACE(len);
    const std::vector<std::uint8_t> bytes = pattern(len);
    EXPECT_EQ(hex_of(finalized_root(bytes, test_key())), library_keyed_hash(bytes, test_key()));
  }
}

TEST(Blake3Tree, LargeTreesAgreeForAnyWorkerCount) {
  // Past 4096 chunks the subtree halves run in parallel; the root and the siblings must not depend
  // on it.
  const std::vector<std::uint8_t> bytes = pattern(5000 * 1024 + 7);
  // The root splits at 4096, so 4095 and 4096 are neighbours on opposite sides of it, and 5000 is
  // the padded last chunk.
  const std::vector<std::uint64_t> selected = {17, 4095, 4096, 5000};
  const std::string library = library_keyed_hash(bytes, test_key());
  EXPECT_EQ(hex_of(finalized_root(bytes, test_key())), library);
  const SelectiveOpening many = selective_opening(bytes, test_key(), selected);
  SelectiveOpening one;
  {
    // The limit lasts until the end of this block, so `one` is declared outside to survive it.
    const platform::ScopedParallelismLimit limit(1);
    one = selective_opening(bytes, test_key(), selected);
  }
  EXPECT_EQ(one.selected_cvs, many.selected_cvs);
  EXPECT_EQ(one.siblings, many.siblings);
  OpeningWalk walk{selected, many, test_key()};
  EXPECT_EQ(hex_of(walk.cv(0, 5001, true)), library);
  EXPECT_EQ(walk.next_sibling, many.siblings.size());
}

TEST(Blake3Tree, ChunksPastTheEndAreZeroFilled) {
  const std::vector<std::uint8_t> bytes = pattern(1025);
  // The order is reversed on purpose: gathering follows the order of the request, while
  // selective_opening insists on ascending chunks.
  const std::vector<std::uint64_t> chunks = {1, 0};
  const std::vector<std::uint8_t> gathered = gather_chunk_bytes(bytes, chunks);
  ASSERT_EQ(gathered.size(), 2048u);
  // Chunk 1 comes first and holds a single real byte, the one at offset 1024.
  EXPECT_EQ(gathered[0], bytes[1024]);
  for (std::size_t i = 1; i < 1024; ++i) ASSERT_EQ(gathered[i], 0) << i;
  for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(gathered[1024 + i], bytes[i]) << i;

  // The empty string has one all-zero chunk; its CV is that of 1024 zero bytes.
  const std::vector<std::uint8_t> zeros(1024, 0);
  EXPECT_EQ(hash_chunks_to_cvs({}, test_key(), 0, 1), hash_chunks_to_cvs(zeros, test_key(), 0, 1));
  // A range of the chunk list is the same slice of the whole list.
  const std::vector<std::uint8_t> big = pattern(7 * 1024 + 3);
  const std::vector<Blake3Cv> all = hash_chunks_to_cvs(big, test_key(), 0, 8);
  // The chunk number goes into the compression counter, so the slice must hash its chunks as 3, 4
  // and 5. Numbering them from 0 would give other CVs.
  const std::vector<Blake3Cv> part = hash_chunks_to_cvs(big, test_key(), 3, 6);
  EXPECT_EQ(part, std::vector<Blake3Cv>(all.begin() + 3, all.begin() + 6));
}

// The tree splits into chunks 0..3 and chunk 4. A sibling covers the largest subtree without a
// selected chunk, so opening chunk 4 needs one sibling for 0..4, while opening 0 and 3 needs
// three. Siblings are listed from left to right.
TEST(Blake3Tree, SiblingsOfAFiveChunkTree) {
  const std::vector<std::uint8_t> bytes = pattern(5 * 1024);
  struct Case {
    std::vector<std::uint64_t> selected;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  };
  const Case cases[] = {
      {{2}, {{0, 2}, {3, 4}, {4, 5}}},
      {{0, 1, 2, 3, 4}, {}},
      {{4}, {{0, 4}}},
      {{0, 3}, {{1, 2}, {2, 3}, {4, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.selected));
    const SelectiveOpening opening = selective_opening(bytes, test_key(), c.selected);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const AuthSibling& s : opening.siblings) ranges.emplace_back(s.lo, s.hi);
    EXPECT_EQ(ranges, c.ranges);
  }
}

TEST(Blake3Tree, OpeningsRebuildTheRoot) {
  struct Case {
    std::size_t len;
    std::vector<std::uint64_t> selected;
  };
  const Case cases[] = {
      {1000, {0}},
      {2048, {0}},
      {2048, {1}},
      {2048, {0, 1}},
      {5 * 1024, {2}},
      {5 * 1024, {4}},
      {7 * 1024 + 1, {3, 4, 5}},
      {16 * 1024, {0, 15}},
      {17 * 1024, {16}},
      {17 * 1024, {5, 6, 7, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.selected) + " of " + std::to_string(c.len) + " bytes");
    const std::vector<std::uint8_t> bytes = pattern(c.len, 17);
    const SelectiveOpening opening = selective_opening(bytes, test_key(), c.selected);
    const std::uint64_t count = aipow::chunk_count_of(c.len);
    // The loop below indexes selected_cvs, so a wrong size has to end the test here.
    ASSERT_EQ(opening.selected_cvs.size(), c.selected.size());
    const std::vector<Blake3Cv> chunk_cvs = hash_chunks_to_cvs(bytes, test_key(), 0, count);
    for (std::size_t i = 0; i < c.selected.size(); ++i)
      EXPECT_EQ(opening.selected_cvs[i], chunk_cvs[c.selected[i]]);

    Blake3Cv root{};
    // selected_cvs holds the CV without ROOT, so for a single chunk it is not the tree root, and
    // the chunk is hashed again with the flag.
    if (count == 1) {
      EXPECT_TRUE(opening.siblings.empty());
      root = lone_chunk_root(bytes, 0, test_key());
    } else {
      OpeningWalk walk{c.selected, opening, test_key()};
      root = walk.cv(0, count, true);
      // Every sibling must have been used: a surplus one would leave the root correct and go
      // unnoticed otherwise.
      EXPECT_EQ(walk.next_sibling, opening.siblings.size());
    }
    EXPECT_EQ(hex_of(root), library_keyed_hash(bytes, test_key()));

    // A sibling from other bytes changes the rebuilt root.
    if (!opening.siblings.empty()) {
      SelectiveOpening forged = opening;
      // One flipped bit in the first sibling must reach the root through the parents above it.
      forged.siblings[0].cv[0] ^= 1;
      OpeningWalk walk{c.selected, forged, test_key()};
      EXPECT_NE(hex_of(walk.cv(0, count, true)), library_keyed_hash(bytes, test_key()));
    }
  }
}

TEST(Blake3TreeDeathTest, BrokenPreconditionsStop) {
  const std::vector<std::uint8_t> bytes = pattern(5 * 1024);
  // Duplicates and descending order share one message, since the rule is strictly ascending. 5 is
  // out of range because five chunks are numbered 0..4.
  const std::vector<std::uint64_t> none, twice = {2, 2}, descending = {3, 1}, past = {1, 5};
  EXPECT_DEATH(selective_opening(bytes, test_key(), none), "selective opening requires >= 1 chunk");
  EXPECT_DEATH(selective_opening(bytes, test_key(), twice),
               "selective opening chunks must be sorted \\+ distinct");
  EXPECT_DEATH(selective_opening(bytes, test_key(), descending),
               "selective opening chunks must be sorted \\+ distinct");
  EXPECT_DEATH(selective_opening(bytes, test_key(), past), "selective chunk out of 0..5");
  const std::vector<std::uint64_t> seven = {7};
  EXPECT_DEATH(gather_chunk_bytes(bytes, seven), "chunk 7 out of 0..5");
  // The end is exclusive, so 6 asks for chunk 5, one past the last.
  EXPECT_DEATH(hash_chunks_to_cvs(bytes, test_key(), 2, 6), "chunk range \\[2,6\\) out of 0..5");
}

}  // namespace
}  // namespace gq::aipow_zk::chips
