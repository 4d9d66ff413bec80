/*
 * Builds a keyed BLAKE3 tree over byte data and extracts what is needed to open selected chunks.
 * Bytes are cut into zero-padded chunks, each chunk is compressed to a chaining value, and pairs
 * of values are merged upward under one key. An opening pairs the selected chunks' values with the
 * roots of the largest subtrees that contain no selected chunk. Leaf hashing and large merges run
 * in parallel; the order of the results stays fixed by index and by left-to-right recursion.
 */
#include "aipow_zk/chips/blake3_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "aipow/strip_chunks.h"
#include "platform/check.h"
#include "platform/check_format.h"
#include "platform/pool.h"

namespace gq::aipow_zk::chips {
namespace {

// The counter's high part has 16 bits in CompressionParams, so 32 + 16 = 48 bits is the most a
// chunk index can use without being cut.
constexpr std::uint64_t max_chunks = std::uint64_t{1} << 48;
// Subtrees of at least this many chunks compute their two halves in parallel; a parent costs one
// compression, so smaller subtrees are not worth a task.
constexpr std::uint64_t parallel_subtree_chunks = 4096;

// Chains the chunk's blocks, starting from the key in place of the IV. The root flag stays off
// even if the data is a single chunk, so the result is a chaining value, not a finished BLAKE3
// digest.
Blake3Cv chunk_cv(std::span<const std::uint8_t> bytes, std::uint64_t chunk, const Blake3Cv& key) {
  std::array<std::uint8_t, aipow::chunk_len> buffer;
  copy_chunk(bytes, chunk, buffer);
  Blake3Cv cv = key;
  for (std::size_t b = 0; b < blake3_chunk_blocks; ++b) {
    const auto block = std::span<const std::uint8_t, blake3_block_len>(buffer.data() + b * blake3_block_len,
                                                                       blake3_block_len);
    cv = blake3_compress_cv(cv, blake3_block_from_bytes(block), chunk_block_params(chunk, b, false));
  }
  return cv;
}

// The children's values form the message and the key is the chaining input, so swapping left and
// right changes the result.
Blake3Cv parent_cv(const Blake3Cv& left, const Blake3Cv& right, const Blake3Cv& key) {
  Blake3Words block{};
  std::copy(left.begin(), left.end(), block.begin());
  std::copy(right.begin(), right.end(), block.begin() + 8);
  return blake3_compress_cv(key, block, parent_params(false));
}

// The number of entries of the ascending list that lie in lo..hi-1.
std::size_t count_in_range(std::span<const std::uint64_t> sorted, std::uint64_t lo, std::uint64_t hi) {
  const auto first = std::lower_bound(sorted.begin(), sorted.end(), lo);
  const auto last = std::lower_bound(first, sorted.end(), hi);
  return static_cast<std::size_t>(last - first);
}

}  // namespace

// Gives the largest power of two strictly below n, so the left subtree is full and the right one
// is never empty: 5 splits into 4 + 1, 8 into 4 + 4. Using n - 1 is what keeps a power of two from
// being returned whole.
std::uint64_t tree_left_size(std::uint64_t n) {
  GQ_CHECK(n >= 2, "a tree split needs at least two chunks");
  return std::bit_floor(n - 1);
}

CompressionParams chunk_block_params(std::uint64_t chunk, std::size_t block, bool root) {
  if (chunk >= max_chunks) platform::invariant_failed("chunk counter exceeds 48 bits");
  GQ_CHECK(block < blake3_chunk_blocks, "a chunk has 16 blocks");
  std::uint32_t flags = blake3_keyed_hash;
  if (block == 0) flags |= blake3_chunk_start;
  // With the keyed flag 16, block 0 gets 17, the middle blocks 16 and the last block 18, or 26 at
  // the root. The root flag must not appear on earlier blocks.
  if (block + 1 == blake3_chunk_blocks) flags |= blake3_chunk_end | (root ? blake3_root : 0);
  // The index is split into its low 32 and high 16 bits: chunk 2^32 + 3 gives counter_lo 3 and
  // counter_hi 1. The length is a full block even when the data ended earlier, so padding zeros
  // are hashed as data.
  return CompressionParams{static_cast<std::uint32_t>(chunk), blake3_block_len, flags,
                           static_cast<std::uint16_t>(chunk >> 32)};
}

CompressionParams parent_params(bool root) {
  return CompressionParams{0, blake3_block_len, blake3_parent | blake3_keyed_hash | (root ? blake3_root : 0),
                           0};
}

void copy_chunk(std::span<const std::uint8_t> bytes, std::uint64_t chunk, std::span<std::uint8_t, 1024> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  // A chunk without data stays all zero. The count test comes first to bound the product, and the
  // second test keeps bytes.size() - start below from wrapping around.
  if (chunk >= aipow::chunk_count_of(bytes.size()) || chunk * aipow::chunk_len >= bytes.size()) return;
  const std::uint64_t start = chunk * aipow::chunk_len;
  // With 1500 bytes, chunk 1 starts at 1024 and copies 476; the other 548 bytes keep the zeros
  // filled in above.
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(aipow::chunk_len, bytes.size() - start));
  std::memcpy(out.data(), bytes.data() + start, n);
}

std::vector<Blake3Cv> hash_chunks_to_cvs(std::span<const std::uint8_t> bytes, const Blake3Cv& key,
                                         std::uint64_t first, std::uint64_t end) {
  const std::uint64_t count = aipow::chunk_count_of(bytes.size());
  if (first > end || end > count)
    platform::invariant_failed("chunk range [{},{}) out of 0..{}", first, end, count);
  std::vector<Blake3Cv> cvs(static_cast<std::size_t>(end - first));
  // Slot i receives chunk first + i, and the chunk's own index, not the slot, goes into the
  // counter. A value is therefore the same whichever range it was computed in.
  platform::parallel_map(std::span<Blake3Cv>(cvs),
                         [&](std::size_t i) { return chunk_cv(bytes, first + i, key); });
  return cvs;
}

// The range must be non-empty; a single leaf is returned as it stands, without a parent
// compression. Five leaves merge as ((0,1),(2,3)),4. No root flag is set at the top either.
Blake3Cv blake3_subtree_root(std::span<const Blake3Cv> cvs, std::uint64_t lo, std::uint64_t hi,
                             const Blake3Cv& key) {
  if (lo >= hi || hi > cvs.size())
    platform::invariant_failed("subtree [{},{}) out of 0..{}", lo, hi, cvs.size());
  if (hi - lo == 1) return cvs[lo];
  const std::uint64_t mid = lo + tree_left_size(hi - lo);
  Blake3Cv left{}, right{};
  if (hi - lo >= parallel_subtree_chunks) {
    // The two tasks write to separate variables and merely read cvs and key; both halves must be
    // complete before parent_cv combines them.
    platform::join([&] { left = blake3_subtree_root(cvs, lo, mid, key); },
                   [&] { right = blake3_subtree_root(cvs, mid, hi, key); });
  } else {
    left = blake3_subtree_root(cvs, lo, mid, key);
    right = blake3_subtree_root(cvs, mid, hi, key);
  }
  return parent_cv(left, right, key);
}

std::vector<Blake3Cv> collect_selected_cvs(std::span<const std::uint64_t> chunks,
                                           std::span<const Blake3Cv> cvs) {
  std::vector<Blake3Cv> out;
  out.reserve(chunks.size());
  for (const std::uint64_t c : chunks) {
    if (c >= cvs.size()) platform::invariant_failed("chunk {} out of 0..{}", c, cvs.size());
    out.push_back(cvs[c]);
  }
  return out;
}

// Appends siblings from left to right, so a reader must walk the tree by the same split to match
// them up. With five chunks and chunk 1 selected, the entries cover [0,1), [2,4) and [4,5).
void collect_opening_siblings(std::span<const Blake3Cv> cvs, std::uint64_t lo, std::uint64_t hi,
                              std::span<const std::uint64_t> selected, const Blake3Cv& key,
                              std::vector<AuthSibling>& out) {
  const std::size_t opened = count_in_range(selected, lo, hi);
  if (opened == 0) {
    out.push_back(AuthSibling{blake3_subtree_root(cvs, lo, hi, key), lo, hi});
    return;
  }
  // A fully selected subtree needs no sibling, as its root follows from the selected values. Past
  // this point the range is partly selected, so it has at least two chunks and can be split.
  if (opened == hi - lo) return;
  const std::uint64_t mid = lo + tree_left_size(hi - lo);
  collect_opening_siblings(cvs, lo, mid, selected, key, out);
  collect_opening_siblings(cvs, mid, hi, selected, key, out);
}

SelectiveOpening selective_opening(std::span<const std::uint8_t> bytes, const Blake3Cv& key,
                                   std::span<const std::uint64_t> selected) {
  GQ_CHECK(!selected.empty(), "selective opening requires >= 1 chunk");
  // Strict ascent is what the binary searches in collect_opening_siblings rely on, and duplicates
  // would spoil the test for a full subtree. It also lets the check of the last index cover the
  // whole list.
  for (std::size_t i = 1; i < selected.size(); ++i)
    GQ_CHECK(selected[i - 1] < selected[i], "selective opening chunks must be sorted + distinct");
  const std::uint64_t count = aipow::chunk_count_of(bytes.size());
  if (selected.back() >= count) platform::invariant_failed("selective chunk out of 0..{}", count);
  const std::vector<Blake3Cv> cvs = hash_chunks_to_cvs(bytes, key, 0, count);
  SelectiveOpening opening;
  opening.selected_cvs = collect_selected_cvs(selected, cvs);
  collect_opening_siblings(cvs, 0, count, selected, key, opening.siblings);
  return opening;
}

// Chunks are laid out in the order of the list, which need not be sorted or distinct here. Each
// takes a full chunk length, so entry i starts at i * 1024 even if its data is short.
std::vector<std::uint8_t> gather_chunk_bytes(std::span<const std::uint8_t> bytes,
                                             std::span<const std::uint64_t> chunks) {
  const std::uint64_t count = aipow::chunk_count_of(bytes.size());
  std::vector<std::uint8_t> out(chunks.size() * aipow::chunk_len);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i] >= count) platform::invariant_failed("chunk {} out of 0..{}", chunks[i], count);
    copy_chunk(bytes, chunks[i],
               std::span<std::uint8_t, 1024>(out.data() + i * aipow::chunk_len, aipow::chunk_len));
  }
  return out;
}

}  // namespace gq::aipow_zk::chips
