/*
 * Hashes a strip's opened chunks up to the tree root, 8 rows per compression.
 * write_selective_opening_rows checks the shapes, then hands over to OpeningWriter, which recurses
 * from the root. Two cursors are shared by the whole walk: row_ moves on by 8 after a compression,
 * and sibling_ moves on by one at a subtree with no opened chunk. Both only go forward, so the
 * visiting order decides where a hash lands and which sibling it meets. Chaining values travel
 * upward as parent messages, and output rows travel with them for the routing.
 */
#include "aipow_zk/trace_opening.h"

#include <algorithm>
#include <optional>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/trace_blake3.h"
#include "aipow_zk/trace_input.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;

// A subtree's chaining value and, when it was computed in the trace, its output row.
struct Subtree {
  chips::Blake3Cv cv{};
  std::optional<std::uint64_t> output_row;
};

// The walk of one opening: the row cursor and the sibling cursor advance as rows are written.
class OpeningWriter {
 public:
  // Keeps references to the trace and the opening, so both must outlive the writer.
  OpeningWriter(Trace& trace, std::uint64_t row, const StripOpening& o) : trace_(trace), row_(row), o_(o) {}

  std::uint64_t row() const { return row_; }
  std::size_t siblings_used() const { return sibling_; }

  // Handles a node over chunks lo..hi-1 by how many of them are opened: none takes a sibling, all
  // hashes the full subtree, and a mix splits. With sel = {2} and 4 chunks, the root splits at 2,
  // (0,2) is a sibling, (2,4) splits at 3, chunk 2 is hashed and (3,4) is the second sibling. That
  // makes 16 + 2 compressions, or 144 rows.
  Subtree write_opening_subtree_rows(std::uint64_t lo, std::uint64_t hi, bool root) {
    const auto first = std::lower_bound(o_.sel.begin(), o_.sel.end(), lo);
    // Counting by two binary searches relies on sel being strictly ascending.
    const auto count = static_cast<std::uint64_t>(std::lower_bound(first, o_.sel.end(), hi) - first);
    if (count == 0) {
      GQ_CHECK(sibling_ < o_.siblings.size(), "authentication sibling missing");
      const chips::AuthSibling& s = o_.siblings[sibling_++];
      // Siblings must be listed in the order of the walk, left to right; the range shows at once
      // when one is out of place.
      if (s.lo != lo || s.hi != hi)
        platform::invariant_failed("auth sibling range ({},{}) != node ({},{})", s.lo, s.hi, lo, hi);
      return Subtree{s.cv, std::nullopt};
    }
    // From here down no sibling is needed, so the full walk no longer counts opened chunks.
    if (count == hi - lo) return write_full_subtree_rows(lo, hi, root);
    const std::uint64_t mid = lo + chips::tree_left_size(hi - lo);
    const Subtree left = write_opening_subtree_rows(lo, mid, false);
    const Subtree right = write_opening_subtree_rows(mid, hi, false);
    return parent(left, right, root);
  }

  Subtree write_full_subtree_rows(std::uint64_t lo, std::uint64_t hi, bool root) {
    if (hi - lo == 1) return write_chunk_leaf_rows(lo, root);
    const std::uint64_t mid = lo + chips::tree_left_size(hi - lo);
    const Subtree left = write_full_subtree_rows(lo, mid, false);
    const Subtree right = write_full_subtree_rows(mid, hi, false);
    return parent(left, right, root);
  }

  Subtree write_chunk_leaf_rows(std::uint64_t chunk, bool root) {
    // The strip holds only opened chunks, so the data is found by the chunk's position in sel:
    // with sel = {3, 7}, chunk 7 lies at bytes 1024..2047.
    const auto position =
        static_cast<std::size_t>(std::lower_bound(o_.sel.begin(), o_.sel.end(), chunk) - o_.sel.begin());
    const std::span<const std::uint8_t> bytes = o_.strip_bytes.subspan(position * 1024, 1024);
    const std::span<const std::int8_t> noise =
        o_.noise.empty() ? std::span<const std::int8_t>() : o_.noise.subspan(position * 1024, 1024);
    chips::Blake3Cv cv = o_.key;
    for (std::size_t b = 0; b < chips::blake3_chunk_blocks; ++b) {
      const auto block_bytes = std::span<const std::uint8_t, 64>(bytes.data() + 64 * b, 64);
      CompressionRowsSpec spec;
      spec.row_start = row_;
      spec.block = chips::blake3_block_from_bytes(block_bytes);
      spec.cv_in = cv;
      spec.params = chips::chunk_block_params(chunk, b, root);
      // row_ has already moved past the previous block, so row_ - 1 is that block's last row,
      // where its chaining value comes out.
      if (b > 0) spec.cv_source_row = row_ - 1;
      if (b == 15 && root) spec.extra_flag = o_.tag;
      spec.keyed_input = b == 0;
      cv = write_blake3_compression_rows(trace_, spec);
      if (!noise.empty()) write_block_lanes(chunk, b, block_bytes, noise.subspan(64 * b, 64));
      row_ += 8;
    }
    return Subtree{cv, row_ - 1};
  }

  Subtree parent(const Subtree& left, const Subtree& right, bool root) {
    CompressionRowsSpec spec;
    spec.row_start = row_;
    // The left child's 8 words come first; swapping the halves would give a different hash.
    std::copy(left.cv.begin(), left.cv.end(), spec.block.begin());
    std::copy(right.cv.begin(), right.cv.end(), spec.block.begin() + 8);
    spec.cv_in = o_.key;
    spec.params = chips::parent_params(root);
    if (root) spec.extra_flag = o_.tag;
    spec.keyed_input = true;
    const chips::Blake3Cv cv = write_blake3_compression_rows(trace_, spec);
    // Must run before row_ advances, because route_children writes to the parent's first row
    // through row_.
    if (o_.profile == platform::ProverProfile::Hardened) route_children(left, right);
    row_ += 8;
    return Subtree{cv, row_ - 1};
  }

 private:
  // The parent's first row names the output rows of the children computed in the trace.
  void route_children(const Subtree& left, const Subtree& right) {
    auto first = trace_.row_mut(row_);
    // The flag set is built anew, so it names the start and key flags again beside the child
    // flags. A child that came in as a sibling has no output row and gets neither flag nor row
    // number.
    ControlFlags flags{Flag::CompressionStart, Flag::KeyedByJobKey};
    if (left.output_row) {
      flags.set(Flag::LeftChildCv);
      first[col::a_ids + 1] = Goldilocks(*left.output_row);
    }
    if (right.output_row) {
      flags.set(Flag::RightChildCv);
      first[col::a_ids + 2] = Goldilocks(*right.output_row);
    }
    write_control_columns(flags, 0, first);
  }

  // The block's bytes, noise and noised words on its first row.
  void write_block_lanes(std::uint64_t chunk, std::size_t b, std::span<const std::uint8_t, 64> bytes,
                         std::span<const std::int8_t> noise) {
    auto row = trace_.row_mut(row_);
    write_input_lanes(row, std::span(reinterpret_cast<const std::int8_t*>(bytes.data()), 64), noise);
    std::uint32_t argument = 0;
    if (o_.co_location) {
      // A chunk has 1024 / 8 = 128 groups and a block 64 / 8 = 8. With id_base 8, first opened
      // chunk 5, chunk 6 and block 2, the id is 8 + 128 + 16 = 152. Counting from the first opened
      // chunk means that skipped chunks in between still use up their ids.
      const std::uint64_t id = o_.id_base + 128 * (chunk - o_.sel.front()) + 8 * b;
      if (id >= (std::uint64_t{1} << (2 * bits_per_limb)))
        platform::invariant_failed("co-located MAT_ID must fit 26 bits");
      argument = static_cast<std::uint32_t>(id);
    }
    ControlFlags flags{Flag::CompressionStart, Flag::ByteLanes};
    // Only block 0 starts from the key; later blocks take the previous block's chaining value, and
    // their source row number stands on the block's second row, not this one.
    if (b == 0) flags.set(Flag::KeyedByJobKey);
    write_control_columns(flags, argument, row);
    row[col::msg_slot] = Goldilocks::one();
  }

  Trace& trace_;
  std::uint64_t row_;
  const StripOpening& o_;
  std::size_t sibling_ = 0;
};

}  // namespace

OpeningRows write_selective_opening_rows(Trace& trace, std::uint64_t first_row, const StripOpening& o) {
  GQ_CHECK(!o.sel.empty(), "selective opening requires >= 1 chunk");
  for (std::size_t i = 1; i < o.sel.size(); ++i)
    GQ_CHECK(o.sel[i] > o.sel[i - 1], "sel must be sorted + distinct");
  // As sel ascends, testing its last entry bounds all the others.
  GQ_CHECK(o.sel.back() < o.total, "sel chunk out of range");
  if (o.strip_bytes.size() != o.sel.size() * 1024)
    platform::sizes_differ(o.strip_bytes.size(), o.sel.size() * 1024, "strip_bytes must be |sel|*1024");
  if (!o.noise.empty() && o.noise.size() != o.strip_bytes.size())
    platform::sizes_differ(o.noise.size(), o.strip_bytes.size(),
                           "noise_strip must be parallel to strip_bytes");
  OpeningWriter writer(trace, first_row, o);
  if (o.total == 1) {
    GQ_CHECK(o.sel.size() == 1 && o.sel[0] == 0 && o.siblings.empty(), "lone chunk: sel=[0], no siblings");
    const Subtree root = writer.write_chunk_leaf_rows(0, true);
    return OpeningRows{writer.row(), root.cv};
  }
  const Subtree root = writer.write_opening_subtree_rows(0, o.total, true);
  // A leftover sibling means that the list was made for another selection, even though every range
  // met so far matched.
  if (writer.siblings_used() != o.siblings.size())
    platform::sizes_differ(writer.siblings_used(), o.siblings.size(), "unconsumed authentication siblings");
  return OpeningRows{writer.row(), root.cv};
}

}  // namespace gq::aipow_zk
