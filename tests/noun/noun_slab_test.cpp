#include "noun/noun_slab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "noun/atom.h"
#include "noun/jam.h"
#include "noun/mug.h"
#include "noun/noun_equal.h"
#include "noun_model.h"
#include "support/noun_space.h"

namespace gq::noun {
namespace {

using test::space;

TEST(NounSlab, BlocksGrowByFour) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> takes;
    std::vector<std::uint64_t> block_words;  // 0 for an empty record
    std::uint64_t free_words;
  };
  const Case cases[] = {
      {"first 3 words open block 0", {3}, {512}, 509},
      {"512 words fit block 0 exactly", {512}, {512}, 0},
      {"600 words open block 1, block 0 empty", {600}, {0, 2048}, 2048 - 600},
      {"1025 words still fit block 1", {1025}, {0, 2048}, 2048 - 1025},
      {"2 words left, 3 asked: block 1, 2 abandoned", {510, 3}, {512, 2048}, 2045},
      {"next block after a skipped one", {600, 2048 - 600, 1}, {0, 2048, 8192}, 8191},
      {"one large request", {1u << 20}, {0, 0, 0, 0, 0, 0, 0x200000}, 0x200000 - (1u << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    const std::uint64_t before = arena_stats().alloc_bytes;
    std::uint64_t* last_end = nullptr;
    for (std::uint64_t n : c.takes) {
      std::uint64_t* p = slab.take_words(n);
      if (last_end != nullptr && slab.blocks().size() == 1) {
        EXPECT_EQ(p, last_end);
      }
      last_end = p + n;
    }
    ASSERT_EQ(slab.blocks().size(), c.block_words.size());
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < c.block_words.size(); ++i) {
      EXPECT_EQ(slab.blocks()[i].size_bytes, 8 * c.block_words[i]);
      EXPECT_EQ(slab.blocks()[i].memory != nullptr, c.block_words[i] != 0);
      bytes += 8 * c.block_words[i];
    }
    EXPECT_EQ(slab.free_words(), c.free_words);
    EXPECT_EQ(arena_stats().alloc_bytes - before, bytes);
  }
}

TEST(NounSlab, SetRootAcceptsOwnNouns) {
  NounSlab slab;
  EXPECT_EQ(slab.root(), Noun(0));
  slab.set_root(Noun(42));
  EXPECT_EQ(slab.root(), Noun(42));
  const Noun cell = make_cell(slab, Noun(1), Noun(2));
  slab.set_root(cell);
  EXPECT_EQ(slab.root(), cell);
  // A noun in a later block, after a skipped record.
  const Noun atom = atom_from_le_bytes(slab, std::vector<std::uint8_t>(8 * 700, 0xAB));
  slab.set_root(atom);
  EXPECT_EQ(slab.root(), atom);
  // A word of the form 1, 1, 1 is no noun of ours and points nowhere: accepted like a direct atom.
  slab.set_root(Noun(0xE000000000000000));
  EXPECT_EQ(slab.root(), Noun(0xE000000000000000));
}

TEST(NounSlab, MoveKeepsNounsAndEmptiesTheSource) {
  NounSlab a;
  const Noun cell = make_cell(a, Noun(1), Noun(2));
  a.set_root(cell);
  NounSlab b(std::move(a));
  EXPECT_EQ(b.root(), cell);
  EXPECT_TRUE(b.contains(cell_memory(cell, space)));
  EXPECT_EQ(cell_head(cell, space), Noun(1));
  EXPECT_EQ(a.root(), Noun(0));  // NOLINT(bugprone-use-after-move): a moved-from slab is empty
  EXPECT_EQ(a.blocks().size(), 0u);
  EXPECT_EQ(a.free_words(), 0u);
  // Allocating in the moved-from slab opens its own block, never one of b's.
  const Noun fresh = make_cell(a, Noun(3), Noun(4));
  EXPECT_TRUE(a.contains(cell_memory(fresh, space)));
  EXPECT_FALSE(b.contains(cell_memory(fresh, space)));
  NounSlab c;
  c = std::move(b);
  EXPECT_EQ(c.root(), cell);
  EXPECT_TRUE(c.contains(cell_memory(cell, space)));
}

TEST(NounSlabDeathTest, SetRootRejectsNounsOfAnotherSlab) {
  NounSlab a, b;
  const Noun cell = make_cell(a, Noun(1), Noun(2));
  const Noun atom = atom_from_u64(a, ~std::uint64_t{0});
  EXPECT_DEATH(b.set_root(cell), "Set root of NounSlab to noun from outside slab");
  EXPECT_DEATH(b.set_root(atom), "Set root of NounSlab to noun from outside slab");
  EXPECT_DEATH(b.set_root(Noun(cell.raw() | offset_flag)), "Set root of NounSlab to noun from outside slab");
}

TEST(NounSlab, CopyIntoKeepsValueAndSharing) {
  NounSlab source;
  const Noun big = atom_from_text(source, "an atom of more than eight bytes");
  const Noun a = make_cell(source, big, Noun(5));
  const Noun apart = make_cell(source, atom_from_text(source, "an atom of more than eight bytes"), Noun(5));
  const Noun root = create_tuple(source, {a, a, apart});
  mug_noun(root, space);
  const std::vector<std::uint8_t> jammed = jam(root, space);
  EXPECT_EQ(cell_memory(a, space)[0] >> 31, 0u);   // jam leaves the headers as it found them
  cell_memory(a, space)[0] |= 0xABCD000000000000;  // header bits other than the mug are not copied
  indirect_memory(big, space)[0] |= 0x1234000000000000;

  NounSlab dest;
  const Noun copy = dest.copy_into(root, space);
  EXPECT_EQ(dest.root(), copy);
  EXPECT_TRUE(dest.contains(cell_memory(copy, space)));
  EXPECT_TRUE(noun_equal(copy, root, space));
  const Noun c0 = cell_head(copy, space);
  const Noun c1 = cell_head(cell_tail(copy, space), space);
  const Noun c2 = cell_tail(cell_tail(copy, space), space);
  EXPECT_EQ(c0, c1);  // the same stored cell stays shared
  EXPECT_NE(c0, c2);  // equal values stored apart stay apart
  EXPECT_TRUE(dest.contains(cell_memory(c0, space)));
  EXPECT_EQ(cell_memory(c0, space)[0], cell_memory(a, space)[0] & mug_bits);
  EXPECT_NE(cell_memory(c0, space)[0] & mug_bits, 0u);
  const Noun big_copy = cell_head(c0, space);
  EXPECT_TRUE(dest.contains(indirect_memory(big_copy, space)));
  EXPECT_EQ(indirect_memory(big_copy, space)[0], indirect_memory(big, space)[0] & mug_bits);
  EXPECT_NE(indirect_memory(big_copy, space)[0], 0u);
  EXPECT_EQ(dest.jam(), jammed);

  NounSlab direct;
  EXPECT_EQ(direct.copy_into(Noun(9), space), Noun(9));
  EXPECT_EQ(direct.blocks().size(), 0u);
}

TEST(NounSlab, CopyIntoDeepNoun) {
  NounSlab source;
  Noun x(1);
  for (int i = 0; i < 300000; ++i)
    x = (i % 2 == 0) ? make_cell(source, x, Noun(i)) : make_cell(source, Noun(i), x);
  NounSlab dest;
  const Noun copy = dest.copy_into(x, space);
  EXPECT_TRUE(noun_equal(copy, x, space));
}

// The observer the command line sets when WAFT_ARENA_STATS is set: the line to standard error.
void print_arena_stats(const ArenaStats& stats) {
  const std::string line = arena_stats_line(stats);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Reserves `words` in a fresh slab, whose last block must then be `block_bytes` long (virtual
// memory only; it is never touched); returns what went to standard error.
std::string stderr_of_reservation(std::uint64_t words, std::uint64_t block_bytes) {
  testing::internal::CaptureStderr();
  {
    NounSlab slab;
    slab.reserve_words(words);
    EXPECT_EQ(slab.blocks().back().size_bytes, block_bytes);
  }
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

// Reserving a 4 GiB block (block 10: 2^29 words) moves the process-wide count across a multiple
// of 2 GiB.
std::string stderr_of_large_reservation() {
  return stderr_of_reservation(std::uint64_t{1} << 28, std::uint64_t{1} << 32);
}

// Opens one 1 GiB block (block 9).
std::string stderr_of_gib_block() { return stderr_of_reservation(std::uint64_t{1} << 26, std::uint64_t{1} << 30); }

// The line appears when the count crosses a multiple of 2 GiB, not at every GiB.
TEST(NounSlab, StatisticsLineAtEachTwoGibMultiple) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  set_arena_stats_observer(nullptr);
  if ((arena_stats().alloc_bytes & gib) != 0) {
    EXPECT_EQ(stderr_of_gib_block(), "");
  }
  ASSERT_EQ(arena_stats().alloc_bytes & gib, 0u);  // the count is now in the lower half of a 2 GiB span

  set_arena_stats_observer(print_arena_stats);
  EXPECT_EQ(stderr_of_gib_block(), "");             // crosses a GiB multiple only
  const std::string line = stderr_of_gib_block();   // crosses a 2 GiB multiple
  set_arena_stats_observer(nullptr);
  char alloc[64];
  std::snprintf(alloc, sizeof alloc, "%.2f", static_cast<double>(arena_stats().alloc_bytes) / gib);
  EXPECT_EQ(line, std::string("[arena-stats alloc-2GB] alloc=") + alloc +
                      "GB pop_freed=0.00GB preserve_copied=0.00GB copy_to_base_calls=0 pops=0\n");
}

TEST(NounSlab, StatisticsLineShowsGibWithTwoDecimals) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  EXPECT_EQ(
      arena_stats_line(ArenaStats{}),
      "[arena-stats alloc-2GB] alloc=0.00GB pop_freed=0.00GB preserve_copied=0.00GB copy_to_base_calls=0 "
      "pops=0\n");
  EXPECT_EQ(
      arena_stats_line(ArenaStats{8 * gib + gib / 4, gib / 2, 3 * gib, 7, 11}),
      "[arena-stats alloc-2GB] alloc=8.25GB pop_freed=0.50GB preserve_copied=3.00GB copy_to_base_calls=7 "
      "pops=11\n");
}

TEST(NounSlab, StatisticsOnlyToAnObserver) {
  set_arena_stats_observer(nullptr);
  EXPECT_EQ(stderr_of_large_reservation(), "");

  set_arena_stats_observer(print_arena_stats);
  const std::string line = stderr_of_large_reservation();
  set_arena_stats_observer(nullptr);
  const std::regex form(
      R"(\[arena-stats alloc-2GB\] alloc=([0-9]+)\.([0-9]{2})GB pop_freed=0\.00GB preserve_copied=0\.00GB copy_to_base_calls=0 pops=0\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, form)) << line;
  EXPECT_GE(std::stoi(m[1]), 8);  // two 4 GiB blocks so far, at least
  const ArenaStats stats = arena_stats();
  EXPECT_EQ(stats.pop_freed_bytes, 0u);
  EXPECT_EQ(stats.pops, 0u);
}

}  // namespace
}  // namespace gq::noun
