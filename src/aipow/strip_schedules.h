#pragma once
// Strip-schedule validation and the BLAKE3 compressions an opening of those strips costs.
//
// A strip schedule lists the rows of A (or columns of B) one ticket opens: valid when non-empty,
// strictly increasing and below the committed dimension (m for A, n for B). Failures are message
// texts that the caller turns into its own error.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "aipow/matmul_params.h"
#include "aipow/strip_chunks.h"

namespace gq::aipow {

// Validates the parameters and both schedules; returns the chunk ranges of A and then of B.
[[nodiscard]] std::expected<std::pair<StripChunkRange, StripChunkRange>, std::string>
validate_strip_schedules(const StripSchedules& schedules, const ZkParams& params);

// The same checks on owned lists; returns them unchanged as the StripSchedules.
[[nodiscard]] std::expected<StripSchedules, std::string> validate_strip_schedules_owned(
    const ZkParams& params, std::vector<std::uint32_t> a_rows, std::vector<std::uint32_t> b_cols);

// One BLAKE3 compression of a chunk tree: a 64-byte block of a chunk (kind Block) or a parent.
struct CompressionRecord {
  enum Kind : std::uint8_t { Block = 0, Parent = 1 };
  std::uint8_t kind = Block;
  std::uint8_t root = 0;
  std::uint64_t chunk = 0;  // parents: 0
  std::uint64_t block = 0;  // 0..15; parents: 0
  friend bool operator==(const CompressionRecord&, const CompressionRecord&) = default;
};

// The compressions that recompute the tree root from the selected chunks (ascending, distinct)
// and the chaining values of the unselected subtrees, in post-order: every chunk as 16 block
// records, every parent after both children.
std::vector<CompressionRecord> schedule_tree_compressions(std::span<const std::uint64_t> chunks,
                                                          std::uint64_t chunk_count);

// Where a parent's two inputs come from: the position, in the same post-order list, of the last
// compression of each child (a chunk's block 15 or the child parent), or nothing when the child is
// an unselected subtree whose chaining value enters as an authentication sibling. Block records
// have neither.
struct CompressionChildren {
  std::optional<std::uint64_t> left;
  std::optional<std::uint64_t> right;
  friend bool operator==(const CompressionChildren&, const CompressionChildren&) = default;
};

struct ScheduledTree {
  std::vector<CompressionRecord> records;
  std::vector<CompressionChildren> children;  // one per record
};

// schedule_tree_compressions with the children of every parent record.
ScheduledTree schedule_tree(std::span<const std::uint64_t> chunks, std::uint64_t chunk_count);

}  // namespace gq::aipow
