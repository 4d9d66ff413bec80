/*
 * Checks strip schedules against the proof parameters and lays out the compressions that rebuild a
 * chunk tree's root from selected chunks. Validation reports bad schedules as text before the
 * chunk-range code, which would stop the process on them, sees the lists. The tree part walks the
 * chunk interval recursively, appending to one shared ScheduledTree, so a record's index is its
 * place in the post-order.
 */
#include "aipow/strip_schedules.h"

#include <algorithm>

#include <fmt/format.h>

namespace gq::aipow {
namespace {

std::expected<void, std::string> check_schedule(const char* name, std::span<const std::uint32_t> s,
                                                std::uint32_t dimension) {
  if (s.empty()) return std::unexpected(fmt::format("{} strip schedule must be nonempty", name));
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i] <= s[i - 1])
      return std::unexpected(fmt::format("{} strip schedule must be strictly increasing with no duplicates", name));
  // Strict increase makes the last index the largest, so this one comparison bounds the whole
  // list. The empty check above must come first because back() needs an element.
  if (s.back() >= dimension)
    return std::unexpected(
        fmt::format("{} strip schedule index {} out of committed dimension {}", name, s.back(), dimension));
  return {};
}

std::expected<void, std::string> check_all(const ZkParams& p, std::span<const std::uint32_t> a,
                                           std::span<const std::uint32_t> b) {
  // Parameters are checked before m and n serve as bounds. When both schedules are bad, the
  // message for A is the one returned.
  if (auto r = validate_zk_params(p); !r) return r;
  if (auto r = check_schedule("A", a, p.m); !r) return r;
  return check_schedule("B", b, p.n);
}

// The largest power of two strictly below n (n >= 2).
std::uint64_t split_point(std::uint64_t n) {
  // For n = 5 this gives 4 and for n = 4 it gives 2, so the right subtree keeps at least one
  // chunk.
  std::uint64_t p = 1;
  while (p * 2 < n) p *= 2;
  return p;
}

struct TreeWalk {
  std::span<const std::uint64_t> selected;
  ScheduledTree& out;

  // Counts selected chunks in lo..hi (hi exclusive) by two binary searches, which need the list
  // ascending. Because entries are distinct, a count of hi - lo means the whole interval is
  // selected.
  std::size_t count_in(std::uint64_t lo, std::uint64_t hi) const {
    return static_cast<std::size_t>(std::lower_bound(selected.begin(), selected.end(), hi) -
                                    std::lower_bound(selected.begin(), selected.end(), lo));
  }

  // Both vectors grow together, which keeps children[i] paired with records[i]. The returned
  // position is what a parent stores as its link.
  std::uint64_t push(CompressionRecord r, CompressionChildren c = {}) {
    out.records.push_back(r);
    out.children.push_back(c);
    return out.records.size() - 1;
  }

  std::uint64_t chunk_blocks(std::uint64_t chunk, bool root) {
    std::uint64_t last = 0;
    // A full 1024-byte chunk is 16 blocks of 64 bytes. commit_matrix zero-pads a partial last
    // chunk, so that one also takes 16.
    for (std::uint64_t b = 0; b < 16; ++b)
      last = push(CompressionRecord{CompressionRecord::Block, static_cast<std::uint8_t>(root), chunk, b});
    return last;
  }

  std::uint64_t parent(bool root, std::optional<std::uint64_t> left, std::optional<std::uint64_t> right) {
    return push(CompressionRecord{CompressionRecord::Parent, static_cast<std::uint8_t>(root), 0, 0},
                CompressionChildren{left, right});
  }

  // Each returns the position of the subtree's last compression, nothing for an unselected one.
  std::uint64_t full(std::uint64_t lo, std::uint64_t hi, bool root) {
    if (hi - lo == 1) return chunk_blocks(lo, root);
    const std::uint64_t mid = lo + split_point(hi - lo);
    const std::uint64_t left = full(lo, mid, false);
    const std::uint64_t right = full(mid, hi, false);
    return parent(root, left, right);
  }

  std::optional<std::uint64_t> visit(std::uint64_t lo, std::uint64_t hi, bool root) {
    const std::size_t count = count_in(lo, hi);
    // An unselected subtree adds no records. For chunk 1 of 4, records 0..15 are its blocks,
    // record 16 is a parent with children (none, 15), and record 17 is the root with (16, none). A
    // single chunk has count 0 or 1 and returns here or on the next line, so split_point gets at
    // least 2.
    if (count == 0) return std::nullopt;
    if (count == hi - lo) return full(lo, hi, root);
    const std::uint64_t mid = lo + split_point(hi - lo);
    const auto left = visit(lo, mid, false);
    const auto right = visit(mid, hi, false);
    return parent(root, left, right);
  }
};

}  // namespace

std::expected<std::pair<StripChunkRange, StripChunkRange>, std::string> validate_strip_schedules(
    const StripSchedules& s, const ZkParams& p) {
  if (auto r = check_all(p, s.a_rows, s.b_cols); !r) return std::unexpected(r.error());
  // Reached only with non-empty, in-range schedules, which indexed_strip_opening_range insists on.
  // m and n are widened before the multiplication so the byte length is computed in 64 bits.
  return std::pair{indexed_strip_opening_range(s.a_rows, p.k, std::uint64_t{p.m} * p.k),
                   indexed_strip_opening_range(s.b_cols, p.k, std::uint64_t{p.n} * p.k)};
}

std::expected<StripSchedules, std::string> validate_strip_schedules_owned(const ZkParams& p,
                                                                                 std::vector<std::uint32_t> a_rows,
                                                                                 std::vector<std::uint32_t> b_cols) {
  if (auto r = check_all(p, a_rows, b_cols); !r) return std::unexpected(r.error());
  // The lists are moved only after the checks have read them.
  return StripSchedules{std::move(a_rows), std::move(b_cols)};
}

ScheduledTree schedule_tree(std::span<const std::uint64_t> chunks, std::uint64_t chunk_count) {
  ScheduledTree out;
  TreeWalk walk{chunks, out};
  // A one-chunk tree has no parents: the chunk is itself the root, and its blocks are recorded
  // without consulting the selection.
  if (chunk_count == 1)
    walk.chunk_blocks(0, true);
  else
    walk.visit(0, chunk_count, true);
  return out;
}

std::vector<CompressionRecord> schedule_tree_compressions(std::span<const std::uint64_t> chunks,
                                                          std::uint64_t chunk_count) {
  return schedule_tree(chunks, chunk_count).records;
}

}  // namespace gq::aipow
