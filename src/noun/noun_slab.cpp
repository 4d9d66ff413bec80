/*
 * Allocates noun memory from growing malloc blocks and copies nouns into it. Each request passes
 * through reserve_words, which keeps the current block or opens a larger one and reports its bytes
 * to process-wide atomic counters. copy_into walks the source with an explicit stack, taking words
 * for each new cell or indirect atom and writing the result through slots, the first of which is
 * root_. Since the blocks themselves never move, slots and finished copies stay valid while
 * further blocks open.
 */
#include "noun/noun_slab.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "noun/detail/word_map.h"
#include "noun/jam.h"
#include "platform/log.h"

namespace gq::noun {
namespace {

constexpr const char* slab_target = "quorkit::noun::slab";

// Process-wide counters. Only the block byte count moves in this program; the others print as 0.
std::atomic<std::uint64_t> g_alloc_bytes{0};
std::atomic<std::uint64_t> g_pop_freed_bytes{0};
std::atomic<std::uint64_t> g_preserve_copied_bytes{0};
std::atomic<std::uint64_t> g_copy_to_base_calls{0};
std::atomic<std::uint64_t> g_pops{0};
std::atomic<ArenaStatsObserver> g_observer{nullptr};

// Counts a newly opened block; hands the statistics to the observer, if one is set, each time
// the total crosses a multiple of 2 GiB.
void count_block_bytes(std::uint64_t bytes) {
  // fetch_add gives each caller its own before and after, so under concurrent allocation a
  // crossing is seen by one thread only.
  const std::uint64_t before = g_alloc_bytes.fetch_add(bytes);
  const std::uint64_t after = before + bytes;
  // 2 GiB is 2^31 bytes, so the shifted values count whole multiples: going from 2^31 - 4096 to
  // 2^31 changes 0 to 1 and reports. A block that spans several multiples still reports once.
  if ((before >> 31) == (after >> 31)) return;
  if (const ArenaStatsObserver observer = g_observer.load(); observer != nullptr) observer(arena_stats());
}

bool block_holds(const NounSlab::Block& block, std::uintptr_t address) {
  if (!block.memory) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(block.memory.get());
  // The lower bound is tested first so that the unsigned subtraction cannot wrap; the end address
  // is outside the block.
  return address >= start && address - start < block.size_bytes;
}

}  // namespace

void NounSlab::Block::Free::operator()(std::uint64_t* p) const { std::free(p); }

// Opens no block: cursor_ starts null, which makes the first reserve_words do it.
NounSlab::NounSlab() { GQ_SPAN(Info, slab_target, "new"); }

// The cursor must leave with the blocks: with it null, a later reservation on the source opens a
// new block instead of writing into memory it gave away.
NounSlab::NounSlab(NounSlab&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      cursor_(std::exchange(other.cursor_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      adopted_(std::move(other.adopted_)),
      root_(std::exchange(other.root_, Noun(0))) {
  other.blocks_.clear();
  other.adopted_.clear();
}

NounSlab& NounSlab::operator=(NounSlab&& other) noexcept {
  if (this != &other) {
    // Frees the blocks this slab held until now, so nouns that lived in them end here.
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    adopted_ = std::move(other.adopted_);
    other.adopted_.clear();
    cursor_ = std::exchange(other.cursor_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    root_ = std::exchange(other.root_, Noun(0));
  }
  return *this;
}

void NounSlab::reserve_words(std::uint64_t n) {
  if (cursor_ != nullptr && n <= static_cast<std::uint64_t>(end_ - cursor_)) return;
  GQ_CHECK(n >= 1, "noun slab: logarithm of zero words");
  // 512 words give bit_width(511) = 9, while 513 give bit_width(512) = 10.
  const unsigned c = n == 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1));  // ceil(log2 n)
  const std::size_t b = blocks_.size();
  // Any block holds at least 2^9 words, so up to c = 9 the next index will do. Above that, (c - 9)
  // / 2 is rounded up: 3000 words give c = 12 and index 2, a block of 8192 words, where index 1
  // would hold only 2048. The index never falls below b, so existing records are kept.
  const std::size_t index = c < 10 ? b : std::max<std::size_t>(b, (c - 9 + 1) / 2);
  // With the exponent at most 59, the byte count is at most 2^62 and neither the shift nor the
  // multiplication by 8 overflows.
  GQ_CHECK(2 * index + 9 <= 59, "noun slab block is too large to allocate");
  const std::uint64_t words = slab_block_words(static_cast<unsigned>(index));
  const std::uint64_t bytes = words * 8;
  auto* memory = static_cast<std::uint64_t*>(std::malloc(bytes));
  GQ_CHECK(memory != nullptr, "noun slab block allocation failed");
  // Pads with empty records so that a block's position in blocks_ stays the index that determines
  // its size.
  blocks_.resize(index);
  blocks_.push_back(Block{std::unique_ptr<std::uint64_t, Block::Free>(memory), 8, bytes});
  cursor_ = memory;
  end_ = memory + words;
  count_block_bytes(bytes);
}

bool NounSlab::contains(const void* address) const {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (const Block& block : blocks_)
    if (block_holds(block, a)) return true;
  for (const auto& list : adopted_)
    for (const Block& block : list)
      if (block_holds(block, a)) return true;
  return false;
}

void NounSlab::set_root(Noun noun) {
  const std::uint64_t w = noun.raw();
  // Shifting left by 3 drops the top three bits and turns a word index into a byte address. A word
  // with all three of those bits set is accepted without an address check.
  const bool accepted = noun.is_direct() || (w >> 61) == 7 ||
                        (!noun.has_offset_flag() && contains(reinterpret_cast<const void*>(w << 3)));
  GQ_CHECK(accepted, "Set root of NounSlab to noun from outside slab");
  root_ = noun;
}

Noun NounSlab::copy_into(Noun noun, const NounSpace& source) {
  struct Pending {
    Noun source;
    std::uint64_t* slot;
  };
  // The first slot is root_ itself, so the root is replaced as soon as the top of the noun is
  // handled, before its halves are copied.
  std::vector<Pending> stack{{noun, reinterpret_cast<std::uint64_t*>(&root_)}};
  static_assert(sizeof(Noun) == sizeof(std::uint64_t));
  // Filled as soon as a copy has its address, before its halves are done; a second reference to
  // the same memory can then reuse the word at once.
  detail::WordMap memo;  // source memory address -> copied word
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (p.source.is_direct()) {
      *p.slot = p.source.raw();
      continue;
    }
    const std::uint64_t* from = pointer_memory(p.source, source);
    const auto key = reinterpret_cast<std::uint64_t>(from);
    if (const std::uint64_t* copied = memo.find(key)) {
      *p.slot = *copied;
      continue;
    }
    if (p.source.is_cell()) {
      std::uint64_t* to = take_words(3);
      to[0] = from[0] & mug_bits;
      // Both halves still hold source words here; the two steps pushed below overwrite them with
      // words valid in this slab.
      to[1] = from[1];
      to[2] = from[2];
      const Noun copy = cell_noun(to);
      memo.insert_new(key, copy.raw());
      *p.slot = copy.raw();
      // The tail is pushed first, so the whole head is copied before it.
      stack.push_back({Noun(from[2]), &to[2]});
      stack.push_back({Noun(from[1]), &to[1]});
    } else {
      const std::uint64_t size = from[1];
      // The header and size words come before the data: an atom of 3 data words takes 5.
      std::uint64_t* to = take_words(size + 2);
      std::memcpy(to, from, (size + 2) * 8);
      to[0] &= mug_bits;
      const Noun copy = indirect_noun(to);
      memo.insert_new(key, copy.raw());
      *p.slot = copy.raw();
    }
  }
  return root_;
}

std::vector<std::uint8_t> NounSlab::jam() const { return gq::noun::jam(root_, NounSpace{}); }

// The counters are loaded one after another, so the result is not a single snapshot while other
// threads allocate.
ArenaStats arena_stats() {
  return ArenaStats{g_alloc_bytes.load(), g_pop_freed_bytes.load(), g_preserve_copied_bytes.load(),
                    g_copy_to_base_calls.load(), g_pops.load()};
}

void set_arena_stats_observer(ArenaStatsObserver observer) { g_observer.store(observer); }

std::string arena_stats_line(const ArenaStats& stats) {
  constexpr double gib = 1024.0 * 1024.0 * 1024.0;
  return fmt::format(
      "[arena-stats alloc-2GB] alloc={:.2f}GB pop_freed={:.2f}GB preserve_copied={:.2f}GB "
      "copy_to_base_calls={} "
      "pops={}\n",
      static_cast<double>(stats.alloc_bytes) / gib, static_cast<double>(stats.pop_freed_bytes) / gib,
      static_cast<double>(stats.preserve_copied_bytes) / gib, stats.copy_to_base_calls, stats.pops);
}

}  // namespace gq::noun
