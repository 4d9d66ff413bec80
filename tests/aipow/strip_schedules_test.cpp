// Strip-schedule validation, the chunks a strip touches, and the tree compressions of an opening
// checked against a naive count over the BLAKE3 tree.
#include <gtest/gtest.h>

#include <set>

#include "aipow/strip_chunks.h"
#include "aipow/strip_schedules.h"

namespace gq::aipow {
namespace {


TEST(StripSchedules, ValidationMessagesInOrder) {
  const ZkParams p{128, 8192, 256, 128, 8, 0};
  struct Case {
    ZkParams p;
    std::vector<std::uint32_t> a, b;
    const char* message;
  } cases[] = {
      {ZkParams{0, 8192, 256, 128, 8, 0}, {}, {}, "m and n must be > 0"},
      {ZkParams{128, 8192, 256, 3, 8, 0}, {}, {}, "noise_rank must be a power of two >= 2"},
      {p, {}, {0}, "A strip schedule must be nonempty"},
      {p, {3, 3}, {0}, "A strip schedule must be strictly increasing with no duplicates"},
      {p, {0, 128}, {0}, "A strip schedule index 128 out of committed dimension 128"},
      {p, {0}, {2, 1}, "B strip schedule must be strictly increasing with no duplicates"},
      {p, {0}, {256}, "B strip schedule index 256 out of committed dimension 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(validate_strip_schedules_owned(c.p, c.a, c.b).error(), c.message);
    EXPECT_EQ(validate_strip_schedules(StripSchedules{c.a, c.b}, c.p).error(), c.message);
  }
  auto owned = validate_strip_schedules_owned(p, {1, 5}, {0, 255});
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->a_rows, (std::vector<std::uint32_t>{1, 5}));
  // A rows 1..5 of 8192 bytes: chunks 8 to 48 of 1024; B columns 0..255: all 2048 chunks.
  auto ranges = validate_strip_schedules(*owned, p);
  ASSERT_TRUE(ranges);
  EXPECT_EQ(ranges->first, (StripChunkRange{8, 48, 1024}));
  EXPECT_EQ(ranges->second, (StripChunkRange{0, 2048, 2048}));
}

TEST(StripOpening, ChunksOfStrips) {
  struct Case {
    std::vector<std::uint32_t> rows;
    std::uint64_t k, len;
    std::vector<std::uint64_t> chunks;
    std::uint64_t count;
  } cases[] = {
      {{10, 11}, 100, 2000, {0, 1}, 2},
      {{19}, 100, 2000, {1}, 2},
      {{0}, 1024, 1024, {0}, 1},
      {{1, 0}, 512, 4096, {0}, 4},
      {{3}, 700, 4096, {2}, 4},
      {{4}, 700, 4096, {2, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rows));
    const auto o = indexed_strip_opening(c.rows, c.k, c.len);
    std::vector<std::uint64_t> expected(c.chunks.begin(), c.chunks.end());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(o.chunks, expected);
    EXPECT_EQ(o.chunk_count, c.count);
  }
  EXPECT_EQ(indexed_strip_opening_range(std::vector<std::uint32_t>{3, 1}, 100, 2000),
            (StripChunkRange{0, 1, 2}));
  EXPECT_EQ(chunk_count_of(0), 1u);
  EXPECT_EQ(chunk_count_of(1025), 2u);
}

TEST(StripOpeningDeathTest, InputsOutsideTheValidatedRangeStop) {
  EXPECT_DEATH(indexed_strip_opening(std::vector<std::uint32_t>{20}, 100, 2000), "indexed strip \\[2000,2100\\) exceeds 2000B");
  EXPECT_DEATH(indexed_strip_opening(std::vector<std::uint32_t>{}, 100, 2000), "indexed strip opening requires >= 1 index");
  EXPECT_DEATH(indexed_strip_opening(std::vector<std::uint32_t>{1}, 0, 2000), "strip length k must be nonzero");
}

// Naive oracle: walk the tree by definition and count block and parent compressions.
struct Count {
  std::size_t blocks = 0, parents = 0;
};
void naive(const std::set<std::uint64_t>& sel, std::uint64_t lo, std::uint64_t hi, Count& c) {
  std::size_t in = 0;
  for (auto x : sel) in += x >= lo && x < hi;
  if (in == 0) return;
  if (hi - lo == 1) {
    c.blocks += 16;
    return;
  }
  std::uint64_t p = 1;
  while (p * 2 < hi - lo) p *= 2;
  naive(sel, lo, lo + p, c);
  naive(sel, lo + p, hi, c);
  ++c.parents;
}

TEST(TreeCompressions, PostOrderMatchesTheTreeByDefinition) {
  const std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> cases = {
      {{0}, 1}, {{2}, 5}, {{0, 1, 2, 3, 4}, 5}, {{0, 1}, 3}, {{1, 6, 7}, 13}, {{0, 63}, 1024}, {{5}, 6}};
  for (const auto& [sel, count] : cases) {
    SCOPED_TRACE(testing::PrintToString(sel) + " of " + std::to_string(count));
    const auto records = schedule_tree_compressions(sel, count);
    Count expected;
    naive(std::set<std::uint64_t>(sel.begin(), sel.end()), 0, count, expected);
    std::size_t blocks = 0, parents = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& r = records[i];
      if (r.kind == CompressionRecord::Block) {
        ++blocks;
        EXPECT_EQ(r.block, blocks % 16 == 0 ? 15u : blocks % 16 - 1);
        EXPECT_TRUE(std::find(sel.begin(), sel.end(), r.chunk) != sel.end());
      } else {
        ++parents;
      }
      // Only the last record may carry the root flag, except in a one-chunk tree.
      if (count > 1) {
        EXPECT_EQ(r.root, i + 1 == records.size() ? 1 : 0);
      }
    }
    EXPECT_EQ(blocks, expected.blocks);
    EXPECT_EQ(parents, expected.parents);
    if (count == 1) {
      ASSERT_EQ(records.size(), 16u);
      for (const auto& r : records) EXPECT_EQ(r.root, 1);
    }
  }
  // Tree of 5 chunks with {2} selected: chunk 2's 16 blocks, then the parents of [2,4) and
  // [0,4) and the root [0,5).
  const auto r = schedule_tree_compressions(std::vector<std::uint64_t>{2}, 5);
  ASSERT_EQ(r.size(), 19u);
  EXPECT_EQ(r[0], (CompressionRecord{CompressionRecord::Block, 0, 2, 0}));
  EXPECT_EQ(r[16].kind, CompressionRecord::Parent);
  EXPECT_EQ(r[18], (CompressionRecord{CompressionRecord::Parent, 1, 0, 0}));
}

TEST(TreeCompressions, ParentsNameTheirComputedChildren) {
  using C = CompressionChildren;
  const auto none = std::nullopt;
  struct Case {
    std::vector<std::uint64_t> sel;
    std::uint64_t count;
    std::vector<std::pair<std::size_t, C>> parents;  // position of each parent record, its children
  } cases[] = {
      // [2,4) holds chunk 2 (block 15 at 15) and a sibling; [0,4) a sibling and [2,4); the root
      // [0,4) and the sibling [4,5).
      {{2}, 5, {{16, C{15, none}}, {17, C{none, 16}}, {18, C{17, none}}}},
      // Both chunks of [0,2) opened, [2,3) a sibling.
      {{0, 1}, 3, {{32, C{15, 31}}, {33, C{32, none}}}},
      // A full tree of four chunks: two parents of chunk pairs, then the root over them.
      {{0, 1, 2, 3}, 4, {{32, C{15, 31}}, {65, C{48, 64}}, {66, C{32, 65}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sel) + " of " + std::to_string(c.count));
    const auto tree = schedule_tree(c.sel, c.count);
    ASSERT_EQ(tree.records, schedule_tree_compressions(c.sel, c.count));
    ASSERT_EQ(tree.children.size(), tree.records.size());
    std::size_t parents = 0;
    for (std::size_t i = 0; i < tree.records.size(); ++i) {
      if (tree.records[i].kind == CompressionRecord::Block) {
        EXPECT_EQ(tree.children[i], C{}) << i;
        continue;
      }
      ASSERT_LT(parents, c.parents.size());
      EXPECT_EQ(i, c.parents[parents].first);
      EXPECT_EQ(tree.children[i], c.parents[parents].second) << i;
      ++parents;
    }
    EXPECT_EQ(parents, c.parents.size());
  }
  // A one-chunk tree has no parent.
  const auto lone = schedule_tree(std::vector<std::uint64_t>{0}, 1);
  EXPECT_EQ(lone.records.size(), 16u);
  for (const auto& ch : lone.children) EXPECT_EQ(ch, C{});
}

}  // namespace
}  // namespace gq::aipow
