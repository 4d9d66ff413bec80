#pragma once
// The keyed BLAKE3 tree of a matrix commitment and its selective openings.
//
// A matrix is committed by the keyed BLAKE3 hash (key = the job key) of its bytes zero-padded to
// whole 1024-byte chunks. The proof does not rehash whole matrices: it hashes, in the trace, the
// chunks a strip of the work touches and takes every subtree without such a chunk as a ready
// chaining value, an authentication sibling. This file computes those values natively; the trace
// recomputes the root from them and the chunk bytes, and compares it with the public commitment.
//
// Tree: a byte string of len bytes has chunk_count_of(len) chunks (at least one; bytes beyond len
// read as zero, and every chunk is hashed as 16 full 64-byte blocks). A range of chunks lo..hi-1
// of one chunk is a leaf; a range of n >= 2 chunks splits into a left part of
// `tree_left_size(n)` chunks (the largest power of two below n) and the rest. The chunk c is
// compressed block by block from the key with counter c and flags CHUNK_START (block 0) and
// CHUNK_END (block 15) on top of KEYED_HASH; a parent compresses left CV || right CV under the key
// with counter 0 and flags PARENT | KEYED_HASH. The functions here never set ROOT: the root
// compression is proved in the trace, where the root of a tree of two or more chunks is a parent
// with ROOT and the root of a one-chunk tree is its block 15 with ROOT.
//
// Chunk indices are 64-bit; a counter must fit 48 bits. Callers validate strip schedules before
// calling; a violated precondition is an internal error that stops the process with the message
// given per function.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aipow_zk/chips/blake3_compression.h"

namespace gq::aipow_zk::chips {

inline constexpr std::size_t blake3_chunk_blocks = 16;
inline constexpr std::size_t blake3_block_len = 64;

// The chaining value of the subtree over chunks lo..hi-1 in which no chunk is opened.
struct AuthSibling {
  Blake3Cv cv{};
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  friend bool operator==(const AuthSibling&, const AuthSibling&) = default;
};

struct SelectiveOpening {
  std::vector<Blake3Cv> selected_cvs;  // the selected chunks' CVs, in selection order
  std::vector<AuthSibling> siblings;   // the maximal unselected subtrees, left to right
};

// The size of the left part of a range of n >= 2 chunks: the largest power of two below n.
std::uint64_t tree_left_size(std::uint64_t n);

// The parameters of block `block` (0..15) of chunk `chunk`: counter = chunk, block length 64,
// flags KEYED_HASH with CHUNK_START on block 0 and CHUNK_END on block 15, and ROOT on block 15 when
// `root` (a one-chunk tree). Stops with "chunk counter exceeds 48 bits" past 2^48 chunks.
CompressionParams chunk_block_params(std::uint64_t chunk, std::size_t block, bool root);
// The parameters of a parent node: counter 0, block length 64, PARENT | KEYED_HASH, and ROOT when
// `root`.
CompressionParams parent_params(bool root);

// Chunk `chunk` of the string, zero-padded, as 1024 bytes written to `out`.
void copy_chunk(std::span<const std::uint8_t> bytes, std::uint64_t chunk, std::span<std::uint8_t, 1024> out);

// The CV of each chunk first..end-1 of the string, in order. Needs first <= end <=
// chunk_count_of(bytes.size()) ("chunk range [{},{}) out of 0..{}"). The chunks are hashed in
// parallel; the result does not depend on the worker count.
std::vector<Blake3Cv> hash_chunks_to_cvs(std::span<const std::uint8_t> bytes, const Blake3Cv& key,
                                         std::uint64_t first, std::uint64_t end);

// The CV of the subtree over lo..hi-1, given every chunk's CV. Needs lo < hi <= cvs.size()
// ("subtree [{},{}) out of 0..{}"). Large subtrees compute their halves in parallel.
Blake3Cv blake3_subtree_root(std::span<const Blake3Cv> cvs, std::uint64_t lo, std::uint64_t hi,
                             const Blake3Cv& key);

// cvs[i] for every i of `chunks`, in order ("chunk {} out of 0..{}" past the list).
std::vector<Blake3Cv> collect_selected_cvs(std::span<const std::uint64_t> chunks,
                                           std::span<const Blake3Cv> cvs);

// Appends to `out`, left to right, the maximal subtrees of lo..hi-1 that hold no chunk of
// `selected` (ascending): nothing when every chunk is selected, the whole range when none is,
// otherwise the left part's siblings, then the right part's.
void collect_opening_siblings(std::span<const Blake3Cv> cvs, std::uint64_t lo, std::uint64_t hi,
                              std::span<const std::uint64_t> selected, const Blake3Cv& key,
                              std::vector<AuthSibling>& out);

// The opening of the chunks `selected` of the string under `key`. Stops with "selective opening
// requires >= 1 chunk", "selective opening chunks must be sorted + distinct" or "selective chunk
// out of 0..{}" (the chunk count).
SelectiveOpening selective_opening(std::span<const std::uint8_t> bytes, const Blake3Cv& key,
                                   std::span<const std::uint64_t> selected);

// The zero-padded 1024 bytes of every listed chunk, concatenated in list order ("chunk {} out of
// 0..{}" for an index past the string).
std::vector<std::uint8_t> gather_chunk_bytes(std::span<const std::uint8_t> bytes,
                                             std::span<const std::uint64_t> chunks);

}  // namespace gq::aipow_zk::chips
