/*
 * Builds the permutation matrix in two stages. Workers first fill the per-lookup columns chunk by
 * chunk and leave one total per row; prefix sums over those totals then give the terminal and the
 * running-sum column, which needs all earlier rows and so cannot be filled in the first stage. The
 * per-lookup plans are finished before the workers start and are only read afterwards. Each chunk
 * writes just its own rows, so the workers need no locks.
 */
#include "air/lookup_permutation_trace.h"

#include <algorithm>
#include <vector>

#include "air/expression_evaluation.h"
#include "air/trace_row.h"
#include "field/batch_inverse.h"
#include "field/powers.h"
#include "platform/check.h"
#include "platform/check_format.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::air {

using field::BinomialExtension;
using field::Goldilocks;
using field::MatrixView;

namespace {

constexpr std::size_t row_chunk = 1024;

// What the workers need to know about one lookup; `lookup` points into the caller's span. A row's
// slots number its tuples across all lookups: with 2, 0 and 3 tuples, `first_slot` is 0, 2, 2 and
// a row has 5 slots.
struct LookupPlan {
  const Lookup* lookup;
  BinomialExtension shift;                // a
  std::vector<BinomialExtension> powers;  // 1, b, b^2, ..., b^(w-1)
  std::size_t first_slot;                 // offset of its first tuple among a row's slots
};

// f = a - (e_0 b^(l-1) + ... + e_(l-1)) on one row, with the precomputed powers of b.
BinomialExtension fingerprint(const LookupPlan& plan, const std::vector<SymbolicExpression>& tuple,
                              const TraceRow& row) {
  const std::size_t l = tuple.size();
  // Lengths 0 and 1 must leave early, since the unsigned `l - 2` below would wrap around.
  if (l == 0) return plan.shift;
  const Goldilocks first = evaluate(tuple[0], row);
  if (l == 1) return plan.shift - first;
  // The first and last terms are handled apart, the last because its power is 1 and needs no
  // multiplication. For l = 4 the first takes b^3, the call below gets b and b^2 for the two
  // middle elements, and the last is added as it is.
  BinomialExtension acc = plan.powers[l - 1] * first;
  acc = combine_row_tuple(std::span(plan.powers).subspan(1, l - 2), std::span(tuple).subspan(1, l - 2), row, acc);
  acc += evaluate(tuple[l - 1], row);
  return plan.shift - acc;
}

// Inclusive prefix sums of `h`, cut into one piece per worker; exact, so the cut changes nothing.
void parallel_prefix_sums(std::vector<BinomialExtension>& h) {
  const std::size_t workers = std::max<std::size_t>(platform::worker_count(), 1);
  // Rounded up, so 10 entries and 4 workers give pieces of 3, 3, 3 and 1. The piece is zero only
  // when `h` is empty, and the check then stops before the next division.
  const std::size_t piece = (h.size() + workers - 1) / workers;
  GQ_CHECK(piece != 0, "chunk_size must not be zero");
  const std::size_t pieces = (h.size() + piece - 1) / piece;
  // Each piece is first summed on its own, starting at `lo + 1` so that it reads nothing of its
  // neighbour. With two workers 1, 2, 3, 4, 5 becomes 1, 3, 6 and 4, 9; the offsets are 0 and 6,
  // and the second pass yields 1, 3, 6, 10, 15.
  platform::parallel_chunks(h.size(), piece, [&](std::size_t, std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo + 1; j < hi; ++j) h[j] += h[j - 1];
  });
  std::vector<BinomialExtension> offsets(pieces, BinomialExtension::zero());
  // Must run between the two passes, while the last entry of a piece is still the sum of that
  // piece alone.
  for (std::size_t q = 1; q < pieces; ++q) offsets[q] = offsets[q - 1] + h[q * piece - 1];
  platform::parallel_chunks(h.size(), piece, [&](std::size_t q, std::size_t lo, std::size_t hi) {
    if (offsets[q].is_zero()) return;
    for (std::size_t j = lo; j < hi; ++j) h[j] += offsets[q];
  });
}

}  // namespace

LookupPermutationTrace generate_lookup_permutation(MatrixView<Goldilocks> main,
                                                   std::optional<MatrixView<Goldilocks>> preprocessed,
                                                   std::span<const Goldilocks> public_values,
                                                   std::span<const Lookup> lookups,
                                                   std::span<const BinomialExtension> challenges) {
  GQ_SPAN(Debug, "qn_lookup::logup", "generate lookup permutation");
  const std::size_t n = lookups.size();
  if (n == 0) return {};
  // Challenges are picked by `column` but output columns by position, so the two must agree.
  for (std::size_t j = 0; j < n; ++j) {
    if (lookups[j].column != j) {
      platform::invariant_failed(
          "lookup slot index must match slice position: lookups[{}].column = {} (expected {})", j,
          lookups[j].column, j);
    }
  }
  const std::size_t height = main.height();
  // The longest tuple of all lookups sets the number of powers, so `powers[l - 1]` exists for
  // every non-empty tuple.
  std::size_t width = 0;
  for (const Lookup& lookup : lookups) {
    GQ_CHECK(lookup.multiplicities.size() >= lookup.elements.size(),
             "index out of bounds: a lookup has fewer multiplicities than tuples");
    for (const auto& tuple : lookup.elements) width = std::max(width, tuple.size());
  }
  std::vector<LookupPlan> plans;
  plans.reserve(n);
  std::size_t slots_per_row = 0;
  for (const Lookup& lookup : lookups) {
    // The larger of the two indices is tested, which covers both reads.
    GQ_CHECK(2 * lookup.column + 1 < challenges.size(), "index out of bounds: too few lookup challenges");
    const BinomialExtension b = challenges[2 * lookup.column + 1];
    plans.push_back({&lookup, challenges[2 * lookup.column],
                     field::collect_powers_ext(b, BinomialExtension::one(), width), slots_per_row});
    slots_per_row += lookup.elements.size();
  }

  LookupPermutationTrace out;
  // Every cell is written below, so the storage starts unwritten: its pages are first touched by
  // the workers that fill them.
  out.trace = field::RowMajorMatrix<BinomialExtension>(
      field::FieldVector<BinomialExtension>(height * (n + 1)), n + 1);
  std::vector<BinomialExtension> totals(height, BinomialExtension::zero());
  BinomialExtension* cells = out.trace.values().data();

  platform::parallel_chunks(height, row_chunk, [&](std::size_t, std::size_t lo, std::size_t hi) {
    const std::size_t rows = hi - lo;
    std::vector<Goldilocks> multiplicities(rows * slots_per_row);
    // Only the fractions of a non-zero multiplicity, in slot order: the others add nothing, so
    // their tuples are neither evaluated nor inverted.
    std::vector<BinomialExtension> fingerprints;
    fingerprints.reserve(rows * slots_per_row);
    for (std::size_t r = lo; r < hi; ++r) {
      // Wraps at the full height, not at the chunk's end, so a chunk's last row reads the first
      // row of the next chunk.
      const std::size_t next = (r + 1) % height;
      const TraceRow row(main.row_slice(r), main.row_slice(next),
                         preprocessed ? preprocessed->row_slice(r) : std::span<const Goldilocks>(),
                         preprocessed ? preprocessed->row_slice(next) : std::span<const Goldilocks>(), public_values,
                         r, height);
      const std::size_t base = (r - lo) * slots_per_row;
      for (const LookupPlan& plan : plans) {
        const Lookup& lookup = *plan.lookup;
        for (std::size_t i = 0; i < lookup.elements.size(); ++i) {
          const std::size_t slot = base + plan.first_slot + i;
          const Goldilocks m = evaluate(lookup.multiplicities[i], row);
          multiplicities[slot] = m;
          if (!m.is_zero()) fingerprints.push_back(fingerprint(plan, lookup.elements[i], row));
        }
      }
    }
    std::vector<BinomialExtension> inverses(fingerprints.size());
    field::batch_inverse_chunk(fingerprints, inverses);
    // Cursor into `inverses`. This loop must visit rows, lookups and tuples in the same order,
    // with the same zero test, as the one that pushed the fingerprints; otherwise a multiplicity
    // would meet another tuple's inverse. Multiplicities 2, 0, 5 use inverses 0 and 1, the zero
    // taking none.
    std::size_t fraction = 0;
    for (std::size_t r = lo; r < hi; ++r) {
      const std::size_t base = (r - lo) * slots_per_row;
      BinomialExtension* row_cells = cells + r * (n + 1);
      BinomialExtension total = BinomialExtension::zero();
      for (std::size_t k = 0; k < n; ++k) {
        const LookupPlan& plan = plans[k];
        BinomialExtension sum = BinomialExtension::zero();
        for (std::size_t i = 0; i < plan.lookup->elements.size(); ++i) {
          const Goldilocks m = multiplicities[base + plan.first_slot + i];
          if (!m.is_zero()) sum += inverses[fraction++] * m;
        }
        // Written even when the sum is zero, because the storage holds no initial value.
        row_cells[1 + k] = sum;
        total += sum;
      }
      totals[r] = total;
    }
  });

  parallel_prefix_sums(totals);
  // The prefix sums abort on an empty vector, so `height - 1` cannot wrap here.
  out.terminal = totals[height - 1];
  cells[0] = BinomialExtension::zero();
  // The prefix sums include their own row but column 0 must not, hence the shift by one. Row
  // totals 4, 1, 3 give sums 4, 5, 8, so column 0 reads 0, 4, 5 and the terminal is 8.
  platform::parallel_for_ranges(1, height, row_chunk, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) cells[r * (n + 1)] = totals[r - 1];
  });
  return out;
}

}  // namespace gq::air
