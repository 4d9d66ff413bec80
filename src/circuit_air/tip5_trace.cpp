/*
 * Computes the cells that satisfy the Tip5 table's constraints by running each permutation round
 * by round and recording the state before and after. Permutations are spread over parallel tasks
 * that write separate rows and count byte uses in separate arrays, and the counts are summed into
 * the byte table's multiplicity column once all tasks are done. The Merkle bits are not known to
 * this generation step, so a separate function later copies the trace into a matrix one column
 * wider.
 */
#include "circuit_air/tip5_trace.h"

#include <algorithm>

#include "circuit_air/tip5_columns.h"
#include "hash/tip5_constants.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::circuit_air {

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;
namespace col = tip5::col;

namespace {

// Permutations per task of the parallel generation: chunk boundaries depend on n alone.
constexpr std::size_t permutations_per_task = 64;

// 1 / (hi - (2^32 - 1)) for the upper half hi of a canonical value, 0 when hi = 2^32 - 1 (the
// only canonical such value is p - 1, whose lower half is then zero).
Goldilocks canonicity_witness(std::uint64_t v) {
  const std::uint64_t hi = v >> 32;
  if (hi == 0xFFFFFFFFULL) return Goldilocks::zero();
  // The difference cannot be zero here, because hi fits in 32 bits and its largest value has
  // already returned, so the inverse exists.
  return (Goldilocks(hi) - Goldilocks(0xFFFFFFFFULL)).inverse().canonical();
}

}  // namespace

// Depends on the number of permutations alone, never on their inputs. Rows past the last
// permutation keep the initial zeros, which switches the constraints off there.
std::vector<Goldilocks> tip5_companion_values(std::size_t permutations) {
  const std::size_t height = tip5::trace_height(permutations);
  std::vector<Goldilocks> out(height * tip5::companion_width, Goldilocks::zero());
  for (std::size_t b = 0; b < tip5::byte_table_rows; ++b) {
    Goldilocks* row = out.data() + b * tip5::companion_width;
    row[0] = Goldilocks::one();
    row[1] = Goldilocks(b);
    row[2] = Goldilocks(hash::tip5_lookup_table[b]);
  }
  for (std::size_t k = 0; k < permutations; ++k) {
    for (std::size_t r = 0; r < tip5::rounds; ++r) {
      Goldilocks* row = out.data() + tip5::round_row(k, r) * tip5::companion_width;
      row[3] = Goldilocks::one();
      // For example, round 2 of permutation 1 is row 256 + 5 + 2 = 263 and has ones in columns 3
      // and 6.
      row[4 + r] = Goldilocks::one();
    }
  }
  return out;
}

void generate_tip5_permutation_rows(std::span<Goldilocks> rows, std::size_t width, const hash::Tip5State& input,
                                    std::array<std::uint64_t, 256>& byte_counts) {
  GQ_CHECK(width >= tip5::generated_main_width && rows.size() >= tip5::rows_per_permutation * width,
           "index out of bounds: Tip5 permutation rows");
  hash::Tip5State x;
  // `x` stays fixed as the input repeated on all five rows, while `s` advances by one round per
  // row.
  for (std::size_t e = 0; e < tip5::state_width; ++e) x[e] = input[e].canonical();
  hash::Tip5State s = x;
  for (std::size_t r = 0; r < tip5::rounds; ++r) {
    std::span<Goldilocks> row = rows.subspan(r * width, width);
    for (std::size_t e = 0; e < tip5::state_width; ++e) {
      row[col::in + e] = x[e];
      row[col::state_in + e] = s[e];
    }
    for (std::size_t l = 0; l < tip5::split_lanes; ++l) {
      const std::uint64_t v = s[l].as_canonical_u64();
      for (std::size_t j = 0; j < 8; ++j) {
        // The cast keeps the low 8 bits, so j = 0 is the least significant byte, matching the
        // weights 2^(8j) of the recomposition constraint.
        const std::uint8_t byte = static_cast<std::uint8_t>(v >> (8 * j));
        row[col::byte(l, j)] = Goldilocks(byte);
        row[col::sbox_byte(l, j)] = Goldilocks(hash::tip5_lookup_table[byte]);
        ++byte_counts[byte];
      }
      row[col::inv + l] = canonicity_witness(v);
    }
    // Advances `s` in place, so the entering state and its bytes must be written before this call
    // and `out` after it.
    hash::Tip5PlainPermutation::round(s, r);
    for (std::size_t e = 0; e < tip5::state_width; ++e) row[col::out + e] = s[e];
  }
}

Tip5TableTrace generate_tip5_trace(std::span<const hash::Tip5State> inputs) {
  GQ_SPAN(Info, "tip5_circuit_air::generation_lookup", "generate_tip5_trace");
  const std::size_t n = inputs.size();
  const std::size_t height = tip5::trace_height(n);
  const std::size_t width = tip5::generated_main_width;
  Matrix main = Matrix::zeros(height, width);

  // Rounds up: 65 permutations make 2 tasks, and none make 0, which leaves every multiplicity at
  // zero.
  const std::size_t tasks = (n + permutations_per_task - 1) / permutations_per_task;
  // One counter array per task lets the tasks count without locks or atomics.
  std::vector<std::array<std::uint64_t, 256>> counts(tasks, std::array<std::uint64_t, 256>{});
  std::span<Goldilocks> values(main.values());
  platform::parallel_chunks(n, permutations_per_task, [&](std::size_t task, std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      // Offset of the permutation's first cell. Its five rows overlap no other permutation's, so
      // tasks never write the same cell.
      const std::size_t first = tip5::round_row(k, 0) * width;
      generate_tip5_permutation_rows(values.subspan(first, tip5::rows_per_permutation * width), width, inputs[k],
                                     counts[task]);
    }
  });
  // Addition does not depend on order, so the totals are the same however the tasks were
  // scheduled.
  for (std::size_t b = 0; b < tip5::byte_table_rows; ++b) {
    std::uint64_t total = 0;
    for (const auto& c : counts) total += c[b];
    main.get(b, col::mult) = Goldilocks(total);
  }
  return Tip5TableTrace{std::move(main), tip5_companion_values(n), height};
}

Matrix append_column_to_rows(const Matrix& main, const std::vector<bool>& bits) {
  const std::size_t old_width = main.width();
  // Every cell is written here, the rows in parallel: no zeroing pass before the copy.
  Matrix out(field::FieldVector<Goldilocks>(main.height() * (old_width + 1)), old_width + 1);
  platform::parallel_for_ranges(0, main.height(), 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      const auto src = main.row_slice(r);
      const auto dst = out.row_mut(r);
      std::copy(src.begin(), src.end(), dst.begin());
      dst[old_width] = Goldilocks::zero();
    }
  });
  // Only last rows receive a bit; entry k goes to row 256 + 5k + 4, so entry 0 lands on row 260.
  // The check stops a `bits` vector that is too long for the trace height.
  for (std::size_t k = 0; k < bits.size(); ++k) {
    GQ_CHECK(tip5::last_row(k) < out.height(), "index out of bounds: Tip5 row beyond the trace");
    out.get(tip5::last_row(k), old_width) = Goldilocks(bits[k] ? 1 : 0);
  }
  return out;
}

}  // namespace gq::circuit_air
