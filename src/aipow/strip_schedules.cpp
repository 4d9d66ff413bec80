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
  if (s.back() >= dimension)
    return std::unexpected(
        fmt::format("{} strip schedule index {} out of committed dimension {}", name, s.back(), dimension));
  return {};
}

std::expected<void, std::string> check_all(const ZkParams& p, std::span<const std::uint32_t> a,
                                           std::span<const std::uint32_t> b) {
  if (auto r = validate_zk_params(p); !r) return r;
  if (auto r = check_schedule("A", a, p.m); !r) return r;
  return check_schedule("B", b, p.n);
}

// The largest power of two strictly below n (n >= 2).
std::uint64_t split_point(std::uint64_t n) {
  std::uint64_t p = 1;
  while (p * 2 < n) p *= 2;
  return p;
}

struct TreeWalk {
  std::span<const std::uint64_t> selected;
  std::vector<CompressionRecord>& out;

  std::size_t count_in(std::uint64_t lo, std::uint64_t hi) const {
    return static_cast<std::size_t>(std::lower_bound(selected.begin(), selected.end(), hi) -
                                    std::lower_bound(selected.begin(), selected.end(), lo));
  }

  void chunk_blocks(std::uint64_t chunk, bool root) {
    for (std::uint64_t b = 0; b < 16; ++b)
      out.push_back(CompressionRecord{CompressionRecord::Block, static_cast<std::uint8_t>(root), chunk, b});
  }

  void parent(bool root) { out.push_back(CompressionRecord{CompressionRecord::Parent, static_cast<std::uint8_t>(root), 0, 0}); }

  void full(std::uint64_t lo, std::uint64_t hi, bool root) {
    if (hi - lo == 1) {
      chunk_blocks(lo, root);
      return;
    }
    const std::uint64_t mid = lo + split_point(hi - lo);
    full(lo, mid, false);
    full(mid, hi, false);
    parent(root);
  }

  void visit(std::uint64_t lo, std::uint64_t hi, bool root) {
    const std::size_t count = count_in(lo, hi);
    if (count == 0) return;
    if (count == hi - lo) {
      full(lo, hi, root);
      return;
    }
    const std::uint64_t mid = lo + split_point(hi - lo);
    visit(lo, mid, false);
    visit(mid, hi, false);
    parent(root);
  }
};

}  // namespace

std::expected<std::pair<StripChunkRange, StripChunkRange>, std::string> validate_strip_schedules(
    const StripSchedules& s, const ZkParams& p) {
  if (auto r = check_all(p, s.a_rows, s.b_cols); !r) return std::unexpected(r.error());
  return std::pair{indexed_strip_opening_range(s.a_rows, p.k, std::uint64_t{p.m} * p.k),
                   indexed_strip_opening_range(s.b_cols, p.k, std::uint64_t{p.n} * p.k)};
}

std::expected<StripSchedules, std::string> validate_strip_schedules_owned(const ZkParams& p,
                                                                                 std::vector<std::uint32_t> a_rows,
                                                                                 std::vector<std::uint32_t> b_cols) {
  if (auto r = check_all(p, a_rows, b_cols); !r) return std::unexpected(r.error());
  return StripSchedules{std::move(a_rows), std::move(b_cols)};
}

std::vector<CompressionRecord> schedule_tree_compressions(std::span<const std::uint64_t> chunks,
                                                          std::uint64_t chunk_count) {
  std::vector<CompressionRecord> out;
  if (chunk_count == 1) {
    for (std::uint64_t b = 0; b < 16; ++b) out.push_back(CompressionRecord{CompressionRecord::Block, 1, 0, b});
    return out;
  }
  TreeWalk{chunks, out}.visit(0, chunk_count, true);
  return out;
}

}  // namespace gq::aipow
