/*
 * Runs the composite AIR on concrete field values through air::ProverFolder and looks for results
 * that are not zero. Both row-level entry points go through RowEvaluator, which loads a two-row
 * window of trace and program into its buffers, sets the selectors and lets the AIR write its
 * constraint values. The search hands 256-row chunks to the pool, each with its own evaluator,
 * then takes the earliest hit and finds its group. The lookup check is a separate path: it
 * collects the AIR's lookups and passes them on with the trace.
 */
#include "aipow_zk/composite_checker.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "air/lookup_debug.h"
#include "air/prover_folder.h"
#include "platform/check.h"
#include "platform/pool.h"
#include "stark/lookup_setup.h"

namespace gq::aipow_zk {

// The value prints as its canonical representative, so a constraint that evaluates to -1 shows as
// 18446744069414584320.
std::string describe(const ConstraintFailure& f) {
  return fmt::format("row {}: constraint {} ({} #{}) = {}", f.row, f.constraint, f.group, f.index_in_group,
                     f.value.as_canonical_u64());
}

namespace {

using field::Goldilocks;

// Height zero is refused because evaluate reduces row numbers modulo the height.
void check_inputs(const CompositeFullAir& air, const field::RowMajorMatrix<Goldilocks>& trace,
                  std::span<const Goldilocks> public_values) {
  GQ_CHECK(
      trace.width() == composite_width && trace.height() == air.program()->height() && trace.height() > 0,
      "the constraint checker needs a composite trace as high as the program");
  GQ_CHECK(public_values.size() == public_values_count, "the composite AIR binds 60 public values");
}

// Evaluates single rows with one set of scratch buffers.
class RowEvaluator {
 public:
  // `constraints`: the AIR's constraint count (composite_constraint_count).
  RowEvaluator(const CompositeFullAir& air, const field::RowMajorMatrix<Goldilocks>& trace,
               std::span<const Goldilocks> public_values, std::size_t constraints)
      : air_(air), trace_(trace), main_(2 * composite_width), prep_(2 * program_width), base_(constraints) {
    check_inputs(air, trace, public_values);
    // The views point into main_ and prep_, which evaluate overwrites in place. Resizing either
    // vector would leave them dangling, and a copied evaluator would still read the original's
    // buffers.
    in_.main_view = main_;
    in_.main_width = composite_width;
    in_.preprocessed_view = prep_;
    in_.preprocessed_width = program_width;
    in_.public_values = public_values;
  }

  // The constraint values of row r, valid until the next call.
  const std::vector<Goldilocks>& evaluate(std::size_t r) {
    const std::size_t h = trace_.height();
    // With 8192 rows, row 8191 is paired with row 0.
    const std::size_t next = (r + 1) % h;
    const ProgramMatrix& program = *air_.program();
    std::ranges::copy(trace_.row_slice(r), main_.begin());
    std::ranges::copy(trace_.row_slice(next), main_.begin() + composite_width);
    std::ranges::copy(program.row_slice(r), prep_.begin());
    std::ranges::copy(program.row_slice(next), prep_.begin() + program_width);
    // The selectors are plain 0 or 1. With a height of 1, row 0 is both first and last and is not
    // a transition.
    in_.is_first_row = Goldilocks(r == 0 ? 1 : 0);
    in_.is_last_row = Goldilocks(r + 1 == h ? 1 : 0);
    in_.is_transition = Goldilocks(r + 1 < h ? 1 : 0);
    air::ProverFolder<Goldilocks> folder(in_, base_, {});
    air_.eval(folder);
    // base_ is reused from row to row, so if fewer values were asserted, its tail would still hold
    // results of an earlier row.
    GQ_CHECK(folder.base_count() == base_.size(), "the composite AIR asserts its constraint count");
    return base_;
  }

 private:
  const CompositeFullAir& air_;
  const field::RowMajorMatrix<Goldilocks>& trace_;
  std::vector<Goldilocks> main_;
  std::vector<Goldilocks> prep_;
  std::vector<Goldilocks> base_;
  air::ProverFolderInputs<Goldilocks> in_;
};

// The first failure among rows [lo, hi).
std::optional<ConstraintFailure> check_rows(RowEvaluator& rows, std::size_t lo, std::size_t hi) {
  for (std::size_t r = lo; r < hi; ++r) {
    const std::vector<Goldilocks>& values = rows.evaluate(r);
    for (std::size_t k = 0; k < values.size(); ++k) {
      // The group fields stay blank here; find_failing_constraint fills them in for the one
      // failure it reports.
      if (!values[k].is_zero()) return ConstraintFailure{r, k, {}, 0, values[k]};
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Goldilocks> composite_row_values(const CompositeFullAir& air,
                                             const field::RowMajorMatrix<Goldilocks>& trace,
                                             std::span<const Goldilocks> public_values, std::size_t row) {
  RowEvaluator rows(air, trace, public_values, composite_constraint_count(air.fold_mode()));
  // Returning by value copies the buffer before the local evaluator that owns it goes away.
  return rows.evaluate(row);
}

std::optional<ConstraintFailure> find_failing_constraint(const CompositeFullAir& air,
                                                         const field::RowMajorMatrix<Goldilocks>& trace,
                                                         std::span<const Goldilocks> public_values) {
  check_inputs(air, trace, public_values);
  constexpr std::size_t chunk = 256;
  // Rounds up so that a short last chunk counts: 300 rows give 2 chunks. Each chunk writes only
  // its own slot of `found`, so the slots need no lock.
  const std::size_t chunks = (trace.height() + chunk - 1) / chunk;
  std::vector<std::optional<ConstraintFailure>> found(chunks);
  // Chunks past the earliest failure found so far need not be checked.
  std::atomic<std::size_t> first_bad_chunk{chunks};
  const std::size_t constraints = composite_constraint_count(air.fold_mode());
  platform::parallel_chunks(trace.height(), chunk, [&](std::size_t c, std::size_t lo, std::size_t hi) {
    // The bound only ever falls, so a stale relaxed read costs extra work but never skips a chunk
    // that matters. After chunk 3 fails, chunk 5 may be skipped while chunk 2 is still checked.
    if (c > first_bad_chunk.load(std::memory_order_relaxed)) return;
    RowEvaluator rows(air, trace, public_values, constraints);
    found[c] = check_rows(rows, lo, hi);
    if (found[c]) {
      std::size_t seen = first_bad_chunk.load();
      // Lowers the shared minimum. If 5 is stored, chunk 3 replaces it and chunk 7 leaves at once;
      // a failed exchange reloads `seen`, so the comparison is repeated against the current value.
      while (c < seen && !first_bad_chunk.compare_exchange_weak(seen, c)) {
      }
    }
  });
  // Slots are in row order, so the first filled one holds the earliest failure, even if a later
  // chunk finished sooner.
  const auto it = std::ranges::find_if(found, [](const auto& f) { return f.has_value(); });
  if (it == found.end()) return std::nullopt;
  ConstraintFailure failure = **it;
  for (const ConstraintGroup& g : composite_constraint_groups(air.fold_mode())) {
    // Groups are half-open ranges: with first 10 and count 5, constraint 12 becomes index 2. If no
    // group contains the position, the name stays empty and the index 0.
    if (failure.constraint >= g.first && failure.constraint < g.first + g.count) {
      failure.group = g.name;
      failure.index_in_group = failure.constraint - g.first;
    }
  }
  return failure;
}

std::optional<std::string> find_lookup_imbalance(const CompositeFullAir& air,
                                                 const field::RowMajorMatrix<Goldilocks>& trace,
                                                 std::span<const Goldilocks> public_values) {
  const std::vector<air::Lookup> lookups = stark::collect_air_lookups_by_kind(air);
  const ProgramMatrix& program = *air.program();
  const air::LookupDebugInstance instance{trace.as_view(), program.as_view(), public_values, lookups};
  return air::find_lookup_imbalance(std::span(&instance, 1));
}

}  // namespace gq::aipow_zk
