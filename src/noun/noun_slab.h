#pragma once
// NounSlab: the arena that owns nouns, with one root noun.
//
// Every cell and indirect atom is written into the slab's blocks by a cursor bump; single nouns
// are never freed, the slab frees all its blocks when dropped. Block i holds 2^(2i+9) words
// (512, 2048, 8192, ... words), so a slab holding N words has opened O(log N) blocks. The free
// tail of a block is abandoned when a new block opens. Indices skipped over by a large request
// hold empty records. Nouns stay valid exactly as long as the slab; moving a slab keeps them
// valid (the blocks do not move). A slab is used by one thread at a time.
//
// The process keeps one atomic count of the bytes of every block ever opened. Each time the count
// crosses a multiple of 2 GiB, the statistics go to the observer the program has set, if any
// (the command line sets one that prints arena_stats_line when WAFT_ARENA_STATS is set).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "noun/noun.h"

namespace gq::noun {

class NounSlab {
 public:
  struct Block {
    struct Free {
      void operator()(std::uint64_t* p) const;
    };
    std::unique_ptr<std::uint64_t, Free> memory;  // null for an empty record
    std::size_t alignment = 8;
    std::size_t size_bytes = 0;
  };

  NounSlab();
  // A moved-from slab is empty, with the root 0.
  NounSlab(NounSlab&& other) noexcept;
  NounSlab& operator=(NounSlab&& other) noexcept;
  NounSlab(const NounSlab&) = delete;
  NounSlab& operator=(const NounSlab&) = delete;

  // Ensures that n >= 1 words are free at the cursor.
  void reserve_words(std::uint64_t n);
  // Reserves n words and takes them: returns their address and advances the cursor.
  std::uint64_t* take_words(std::uint64_t n) {
    reserve_words(n);
    std::uint64_t* p = cursor_;
    cursor_ += n;
    return p;
  }

  // Makes `noun` the root. A pointer noun must lie inside this slab's blocks (a fatal error
  // otherwise: the root would dangle when its own slab is dropped).
  void set_root(Noun noun);
  Noun root() const { return root_; }

  // Deep copy of `noun` (from any slab) into this slab; the copy becomes the root and is
  // returned. A sub-noun reached twice through the same memory is copied once and stays shared;
  // mug caches are kept, other header bits are not.
  Noun copy_into(Noun noun, const NounSpace& source);

  // The jam bytes of the root.
  std::vector<std::uint8_t> jam() const;

  // Whether `address` lies in one of this slab's blocks.
  bool contains(const void* address) const;

  const std::vector<Block>& blocks() const { return blocks_; }
  // Words still free in the current block.
  std::uint64_t free_words() const {
    return cursor_ == nullptr ? 0 : static_cast<std::uint64_t>(end_ - cursor_);
  }

 private:
  std::vector<Block> blocks_;
  std::uint64_t* cursor_ = nullptr;
  std::uint64_t* end_ = nullptr;
  // Blocks of other slabs whose nouns count as part of this one; nothing adds to it.
  std::vector<std::vector<Block>> adopted_;
  Noun root_{0};
};

// Words in the block at `index`: 2^(2 index + 9).
constexpr std::uint64_t slab_block_words(unsigned index) { return std::uint64_t{1} << (2 * index + 9); }

// Process-wide arena statistics. Only the byte count of opened blocks moves in this program.
struct ArenaStats {
  std::uint64_t alloc_bytes = 0;
  std::uint64_t pop_freed_bytes = 0;
  std::uint64_t preserve_copied_bytes = 0;
  std::uint64_t copy_to_base_calls = 0;
  std::uint64_t pops = 0;
};
ArenaStats arena_stats();

// Called with the statistics, on the allocating thread, each time the opened-block count crosses
// a multiple of 2 GiB. One observer per process; nullptr (the start) calls none.
using ArenaStatsObserver = void (*)(const ArenaStats& stats);
void set_arena_stats_observer(ArenaStatsObserver observer);

// The statistics line, newline included: "[arena-stats alloc-2GB] alloc=8.00GB pop_freed=0.00GB
// preserve_copied=0.00GB copy_to_base_calls=0 pops=0" (byte counts in GiB, two decimals).
std::string arena_stats_line(const ArenaStats& stats);

}  // namespace gq::noun
