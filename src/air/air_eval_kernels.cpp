/*
 * Transposes a group of points, each given as its own scalar folder inputs, into one word buffer
 * where the lanes of a value sit side by side, and turns the evaluated words back into per-point
 * values. `pack_point_group` runs before a kernel's `eval` and `unpack_point_values` after it,
 * with the same lane count. The packed group only views the caller's storage, so that storage must
 * stay alive and unchanged until the evaluation is done.
 */
#include "air/air_eval_kernels.h"

#include <array>

namespace gq::air::detail {

namespace {

// Where each section of a group's words starts: every one on a 64-byte boundary.
constexpr std::size_t section(std::size_t words) { return (words + 7) / 8 * 8; }

// The two rows of a window: the view alone (2 * width values) or the view and its next row.
std::array<std::span<const field::Goldilocks>, 2> window_rows(std::span<const field::Goldilocks> view,
                                                              std::span<const field::Goldilocks> next,
                                                              std::size_t width) {
  // A matrix of width zero also takes this branch: its empty view passes as 0 == 2 * 0 and gives
  // two empty rows.
  if (next.empty()) {
    GQ_CHECK(view.size() == 2 * width, "a point's window holds two rows");
    return {view.first(width), view.subspan(width)};
  }
  GQ_CHECK(view.size() == width && next.size() == width, "a point's split window holds one row in each span");
  return {view, next};
}

}  // namespace

PointGroup pack_point_group(std::span<const ProverFolderInputs<field::Goldilocks>> points,
                            std::span<const Lookup> lookups, field::FieldVector<std::uint64_t>& storage) {
  GQ_CHECK(!points.empty(), "a point group has points");
  const std::size_t lanes = points.size();
  const ProverFolderInputs<field::Goldilocks>& first = points.front();
  const std::size_t wm = first.main_width, wp = first.preprocessed_width, np = first.periodic_values.size(),
                    wperm = first.permutation_width;
  for (const ProverFolderInputs<field::Goldilocks>& p : points) {
    GQ_CHECK(p.main_width == wm && p.preprocessed_width == wp && p.periodic_values.size() == np &&
                 p.permutation_width == wperm,
             "the points of a group have one shape");
  }
  // Offsets are in words and padded to multiples of eight. With wm = 3, wp = 0, np = 1, wperm = 1
  // and 4 lanes: prep_at = 24, periodic_at = 24, selectors_at = 32 (4 rounded up to 8), perm_at =
  // 48 (12 rounded up to 16), 64 words in total.
  const std::size_t main_at = 0, prep_at = main_at + section(2 * wm * lanes);
  const std::size_t periodic_at = prep_at + section(2 * wp * lanes);
  const std::size_t selectors_at = periodic_at + section(np * lanes);
  const std::size_t perm_at = selectors_at + section(3 * lanes);
  storage.resize(perm_at + section(4 * wperm * lanes));
  // Taken only after the resize, which may move the buffer.
  std::uint64_t* w = storage.data();
  for (std::size_t l = 0; l < lanes; ++l) {
    const ProverFolderInputs<field::Goldilocks>& p = points[l];
    const auto main = window_rows(p.main_view, p.main_next, wm);
    const auto prep = window_rows(p.preprocessed_view, p.preprocessed_next, wp);
    for (std::size_t half = 0; half < 2; ++half) {
      // The next row follows the local one: with wm = 3 and 4 lanes, column 2 of the next row for
      // lane 1 is word (3 + 2) * 4 + 1 = 21.
      for (std::size_t c = 0; c < wm; ++c) w[main_at + (half * wm + c) * lanes + l] = main[half][c].word();
      for (std::size_t c = 0; c < wp; ++c) w[prep_at + (half * wp + c) * lanes + l] = prep[half][c].word();
    }
    for (std::size_t c = 0; c < np; ++c) w[periodic_at + c * lanes + l] = p.periodic_values[c].word();
    const field::Goldilocks selectors[] = {p.is_first_row, p.is_last_row, p.is_transition};
    for (std::size_t k = 0; k < 3; ++k) w[selectors_at + k * lanes + l] = selectors[k].word();
    GQ_CHECK(p.permutation_view.size() == 2 * wperm, "a point's permutation window holds two rows");
    for (std::size_t c = 0; c < 2 * wperm; ++c) {
      // With 4 lanes, column 1 of lane 2 puts c0 at word 10 and c1 at word 14, one whole lane
      // block later.
      w[perm_at + 2 * c * lanes + l] = p.permutation_view[c].c0.word();
      w[perm_at + (2 * c + 1) * lanes + l] = p.permutation_view[c].c1.word();
    }
  }
  const std::span<const std::uint64_t> all(storage);
  PointGroup g;
  // The lengths leave out the padding, because the kernel derives its value counts from them: 16
  // selector words instead of 12 would read as four selectors at 4 lanes.
  g.main = all.subspan(main_at, 2 * wm * lanes);
  g.main_width = wm;
  g.preprocessed = all.subspan(prep_at, 2 * wp * lanes);
  g.preprocessed_width = wp;
  g.periodic = all.subspan(periodic_at, np * lanes);
  g.selectors = all.subspan(selectors_at, 3 * lanes);
  g.permutation = all.subspan(perm_at, 4 * wperm * lanes);
  g.permutation_width = wperm;
  // One copy serves all lanes. The shape check above does not compare these three spans between
  // points, so the caller must group only points that share them.
  g.public_values = first.public_values;
  g.permutation_challenges = first.permutation_challenges;
  g.permutation_values = first.permutation_values;
  g.lookups = lookups;
  return g;
}

void unpack_point_values(std::span<const std::uint64_t> base, std::span<const std::uint64_t> ext,
                         ConstraintCounts counts, std::size_t lanes, std::vector<PointConstraintValues>& out) {
  for (std::size_t l = 0; l < lanes; ++l) {
    PointConstraintValues v;
    // `counts` is what the kernel wrote, not the buffers' capacity; words past it are never read.
    for (std::size_t k = 0; k < counts.base; ++k) v.base.emplace_back(base[k * lanes + l]);
    for (std::size_t k = 0; k < counts.ext; ++k) {
      v.ext.emplace_back(field::Goldilocks(ext[2 * k * lanes + l]), field::Goldilocks(ext[(2 * k + 1) * lanes + l]));
    }
    out.push_back(std::move(v));
  }
}

}  // namespace gq::air::detail
