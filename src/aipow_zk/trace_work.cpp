/*
 * Turns the noised tile product into trace rows and computes the XOR words of its transcript on
 * the way. Both sweeps build each row's lanes and ids from the same helpers, hand the row to the
 * matrix-product writer, and pass the sums it returns into the next row. That chain makes row
 * order matter: a row shows the running values as they stood before it, so an update becomes
 * visible one row later. The sweeps differ in loop order and in where the sums of an output entry
 * live. Each ends by repeating its final values down to the last row.
 */
#include "aipow_zk/trace_work.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "aipow_zk/chips/tile_reduce_chip.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/tile_selector.h"
#include "aipow_zk/trace_fold.h"
#include "aipow_zk/trace_ids.h"
#include "aipow_zk/trace_input.h"
#include "platform/check_format.h"

namespace gq::aipow_zk {
namespace {

using chips::TileReduceChip;
using field::Goldilocks;

constexpr std::uint64_t max_cells = 256;

// Adds through unsigned because signed overflow is undefined in C++; 2147483647 + 1 gives
// -2147483648 here.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

void check_equal(std::size_t left, std::size_t right, const char* what) {
  if (left != right) platform::sizes_differ(left, right, what);
}

// The common checks of both layouts; returns k.
std::uint64_t check_work_shape(const UsefulWork& w) {
  // The division rounds down, so the first check below also catches a partial row: 10 bytes with h
  // = 4 give k = 2, and 8 differs from 10. With h = 0, k is 0 and both inputs must be empty.
  const std::uint64_t k = w.h == 0 ? 0 : w.a_prime.size() / w.h;
  check_equal(w.a_prime.size(), std::uint64_t{w.h} * k, "a_prime_rows must be h*k");
  check_equal(w.b_prime.size(), std::uint64_t{w.w} * k, "b_prime_cols must be w*k");
  return k;
}

// The matrix-product row of A pair `pa`, B pair `pb` and the chunk at `chunk_start` of `len` values.
MatmulRow build_row(const UsefulWork& w, std::uint64_t k, const IdBases& bases, std::uint64_t pa,
                    std::uint64_t pb, std::uint64_t chunk_start, std::uint64_t len) {
  // The lanes start at zero, so a chunk shorter than 16 values is padded with zeros that add
  // nothing to the dot products. The flags and the sums before the row are left for the caller.
  MatmulRow m;
  for (std::uint64_t sub = 0; sub < 2; ++sub) {
    // Pair pa covers rows 2 pa and 2 pa + 1. With k = 64, pa = 3, sub = 1 and chunk_start = 16 the
    // read begins at 7 * 64 + 16 = 464.
    const std::int8_t* ar = w.a_prime.data() + (2 * pa + sub) * k + chunk_start;
    const std::int8_t* bc = w.b_prime.data() + (2 * pb + sub) * k + chunk_start;
    std::copy(ar, ar + len, m.a.begin() + 16 * sub);
    std::copy(bc, bc + len, m.b.begin() + 16 * sub);
  }
  for (unsigned g = 0; g < 4; ++g) {
    m.a_ids[g] = lane_group_id(g, w.a_lanes, pa, chunk_start, len, bases.a, k);
    m.b_ids[g] = lane_group_id(g, w.b_lanes, pb, chunk_start, len, bases.b, k);
  }
  return m;
}

// XOR of the 32-bit patterns of `prev` and four words, proved bit by bit: the five input bits of
// position b sum to out_b + 2 carry_b.
struct XorStep {
  std::uint32_t out = 0;
  std::array<std::uint32_t, 32> carries{};
};

XorStep xor_step(std::uint32_t prev, const Sums& words) {
  XorStep x;
  x.out = prev;
  for (const std::int32_t v : words) x.out ^= static_cast<std::uint32_t>(v);
  for (std::size_t b = 0; b < 32; ++b) {
    std::uint32_t sum = (prev >> b) & 1;
    for (const std::int32_t v : words) sum += (static_cast<std::uint32_t>(v) >> b) & 1;
    // The output bit is the parity of the sum, so the division is exact. Five set bits give output
    // 1 and carry 2; four give output 0 and carry 2.
    x.carries[b] = (sum - ((x.out >> b) & 1)) / 2;
  }
  return x;
}

// A carry can be 2, so each is stored as a whole value in its own column, not as a bit.
void write_carries(std::span<Goldilocks> row, std::size_t col, const XorStep& x) {
  write_words(row, col, x.carries);
}

void write_word_bits4(std::span<Goldilocks> row, std::size_t col, const Sums& words) {
  for (std::size_t i = 0; i < 4; ++i) write_bits(row, col + 32 * i, static_cast<std::uint32_t>(words[i]));
}

}  // namespace

// A rank of 40 gives three chunks of 16, 16 and 8 values. A rank of 0 still gives one chunk, which
// holds no values.
std::uint64_t chunks_per_stripe(std::uint32_t rank) { return std::max<std::uint64_t>(1, (rank + 15) / 16); }

Sums matmul_products(const MatmulRow& m) {
  Sums d{};
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t s = 0; s < 2; ++s) {
      std::uint32_t acc = 0;
      for (std::size_t j = 0; j < 16; ++j)
        acc += static_cast<std::uint32_t>(std::int32_t{m.a[16 * r + j]} * std::int32_t{m.b[16 * s + j]});
      // One row cannot overflow: 16 products of at most 16384 in magnitude reach 262144. The
      // unsigned accumulator keeps negative products correct modulo 2^32.
      d[2 * r + s] = static_cast<std::int32_t>(acc);
    }
  return d;
}

// The caller must feed the returned sums into the next row's sums_before, since only the sums
// before the row are written. If both flags are set, start wins; if neither is, the sums pass
// through unchanged.
Sums write_matmul_row(Trace& trace, std::uint64_t row_index, const MatmulRow& m) {
  if (row_index >= trace.height()) platform::invariant_failed("row {} out of bounds", row_index);
  auto row = trace.row_mut(row_index);
  ControlFlags flags;
  if (m.start) flags.set(Flag::MatmulStart);
  if (m.accumulate) flags.set(Flag::MatmulAccumulate);
  write_control_columns(flags, 0, row);
  const std::uint64_t id_limit = std::uint64_t{1} << (2 * bits_per_limb);
  // Group 0's ids are the ones packed and split into limbs below. An A id at or above the limit
  // would spill into the B half of the packed word, and its high part would exceed one limb.
  GQ_CHECK(m.a_ids[0] < id_limit, "assertion failed: a_id < (1u64 << (2 * BITS_PER_LIMB))");
  GQ_CHECK(m.b_ids[0] < id_limit, "assertion failed: b_id < (1u64 << (2 * BITS_PER_LIMB))");
  const std::uint64_t limb = (std::uint64_t{1} << bits_per_limb) - 1;
  row[col::pack_ab_id] = Goldilocks(m.a_ids[0] + (m.b_ids[0] << (2 * bits_per_limb)));
  row[col::a_id_lo] = Goldilocks(m.a_ids[0] & limb);
  row[col::a_id_hi] = Goldilocks(m.a_ids[0] >> bits_per_limb);
  row[col::b_id_lo] = Goldilocks(m.b_ids[0] & limb);
  row[col::b_id_hi] = Goldilocks(m.b_ids[0] >> bits_per_limb);
  for (std::size_t g = 0; g < 4; ++g) {
    row[col::a_ids + g] = Goldilocks(m.a_ids[g]);
    row[col::b_ids + g] = Goldilocks(m.b_ids[g]);
  }
  for (std::size_t q = 0; q < 8; ++q) {
    row[col::a_packed + q] = Goldilocks::from_i64(signed_word_le(std::span(m.a).subspan(4 * q, 4)));
    row[col::b_packed + q] = Goldilocks::from_i64(signed_word_le(std::span(m.b).subspan(4 * q, 4)));
  }
  for (std::size_t j = 0; j < 32; ++j) {
    row[col::a_lanes + j] = Goldilocks::from_i64(m.a[j]);
    row[col::b_lanes + j] = Goldilocks::from_i64(m.b[j]);
  }
  // On a restarting row these cells still hold the sums left by the row before; the restart shows
  // only in the returned value.
  write_signed(row, col::cumsum, m.sums_before);
  const Sums d = matmul_products(m);
  Sums after = m.sums_before;
  for (std::size_t t = 0; t < 4; ++t) {
    if (m.start)
      after[t] = d[t];
    else if (m.accumulate)
      after[t] = wrapping_add(after[t], d[t]);
  }
  return after;
}

SubblockSweep write_subblock_sweep_rows(Trace& trace, std::uint64_t row_start, const UsefulWork& w) {
  check_equal(w.a_lanes.size(), w.h, "a_lanes must have h_tile entries");
  check_equal(w.b_lanes.size(), w.w, "b_lanes must have w_tile entries");
  check_equal(w.h % tile_h, 0, "tile height must split into TILE_H sub-blocks");
  check_equal(w.w % tile_h, 0, "tile width must split into TILE_H sub-blocks");
  // The stripe index addresses the 64 entries of stripe_words and the one-hot selector columns, so
  // it has to be bounded before the loops.
  if (w.stripes > stripe_max)
    platform::invariant_failed("num_stripes {} > STRIPE_MAX={}; larger needs segmentation", w.stripes,
                               stripe_max);
  const std::uint64_t k = check_work_shape(w);
  // The maximum below is read through an iterator, which is undefined for an empty range.
  GQ_CHECK(!w.a_lanes.empty(), "nonempty a_lanes");
  GQ_CHECK(!w.b_lanes.empty(), "nonempty b_lanes");
  const IdBases bases = noised_packed_id_base(*std::max_element(w.a_lanes.begin(), w.a_lanes.end()),
                                              *std::max_element(w.b_lanes.begin(), w.b_lanes.end()), k);
  const std::uint64_t chunks = chunks_per_stripe(w.rank);
  const std::uint64_t count = std::uint64_t{w.h / 2} * (w.w / 2) * w.stripes * chunks;
  // The strict comparison leaves at least one row after the work, where the last row's updated
  // sums and accumulators can appear. For h = w = 4, 3 stripes and rank 32, count is 2 * 2 * 3 * 2
  // = 24.
  GQ_CHECK(row_start + count < trace.height(), "useful-work sweep must fit before the last row");

  SubblockSweep out;
  Sums sums{};
  std::uint64_t row = row_start;
  for (std::uint64_t pa = 0; pa < w.h / 2; ++pa)
    for (std::uint64_t pb = 0; pb < w.w / 2; ++pb)
      for (std::uint64_t s = 0; s < w.stripes; ++s)
        for (std::uint64_t c = 0; c < chunks; ++c, ++row) {
          // With rank 40, chunk 1 of stripe 2 starts at 96. Reads run up to value stripes * rank -
          // 1 of each row, so k must be at least stripes * rank.
          const std::uint64_t start = s * w.rank + 16 * c;
          MatmulRow m = build_row(w, k, bases, pa, pb, start, std::min<std::uint64_t>(16, w.rank - 16 * c));
          // The sums restart per sub-block, not per stripe, so a stripe's word covers the products
          // of all stripes up to it.
          m.start = s == 0 && c == 0;
          m.accumulate = !m.start;
          m.sums_before = sums;
          sums = write_matmul_row(trace, row, m);
          auto cells = trace.row_mut(row);
          // Written before the update at the end of the loop body, so the row shows the
          // accumulators without its own contribution.
          write_words(cells, col::stripe_acc, out.stripe_words);
          if (c + 1 != chunks) continue;
          // The stripe's last chunk: XOR the four sums after the row into accumulator s.
          const std::uint32_t old = out.stripe_words[s];
          const XorStep x = xor_step(old, sums);
          cells[col::stripe_active] = Goldilocks::one();
          cells[col::stripe_sel + s] = Goldilocks::one();
          // The added 1 keeps the selector nonzero for stripe 0: s = 0 gives 1 and s = 5 gives 11.
          cells[col::stripe_selector] = Goldilocks(2 * s + 1);
          write_signed(cells, col::stripe_xor_a, sums);
          write_word_bits4(cells, col::snapshot(0), sums);
          // The bit block holds the four sums in cells 0 to 127, the old accumulator in 128 to 159
          // and the new one from 160.
          write_bits(cells, col::snapshot(0) + 128, old);
          cells[col::stripe_xor_b] = Goldilocks(std::uint64_t{x.out});
          write_bits(cells, col::snapshot(0) + 160, x.out);
          write_carries(cells, col::stripe_xor_b + 1, x);
          out.stripe_words[s] = x.out;
        }
  out.rows = row - row_start;
  for (; row < trace.height(); ++row) {
    auto cells = trace.row_mut(row);
    write_signed(cells, col::cumsum, sums);
    write_words(cells, col::stripe_acc, out.stripe_words);
  }
  return out;
}

StripeSweep write_stripe_major_sweep_rows(Trace& trace, std::uint64_t row_start, const UsefulWork& w) {
  const std::uint64_t k = check_work_shape(w);
  check_equal(w.a_lanes.size(), w.h, "a_lanes must have h_tile entries");
  check_equal(w.b_lanes.size(), w.w, "b_lanes must have w_tile entries");
  const std::uint64_t cells_count = 4 * std::uint64_t{w.h / 2} * (w.w / 2);
  if (cells_count > max_cells) platform::invariant_failed("h·w = {} exceeds MAX_CELLS=256", cells_count);
  GQ_CHECK(!w.a_lanes.empty(), "nonempty a_lanes");
  GQ_CHECK(!w.b_lanes.empty(), "nonempty b_lanes");
  const IdBases bases = noised_packed_id_base(*std::max_element(w.a_lanes.begin(), w.a_lanes.end()),
                                              *std::max_element(w.b_lanes.begin(), w.b_lanes.end()), k);
  const std::uint64_t chunks = chunks_per_stripe(w.rank);
  // Sub-block u is A pair u / w2 and B pair u % w2: with w = 8, u = 6 is A pair 1 and B pair 2.
  const std::uint64_t groups = cells_count / 4, w2 = w.w / 2;

  StripeSweep out;
  // Ordered by sub-block, not by tile row: sub-block u owns entries 4 u to 4 u + 3.
  std::vector<std::int32_t> acc(cells_count, 0);
  std::uint32_t reduce = 0;  // R: the running reduce word
  Sums sums{};
  std::uint64_t row = row_start;
  // The running values every row of the region carries (a matrix-product row writes its sums
  // itself, as the sums before the row).
  const auto carry_cells = [&](std::span<Goldilocks> cells, bool with_sums) {
    if (with_sums) write_signed(cells, col::cumsum, sums);
    write_words(cells, col::fold_state, out.fold_state);
    write_signed(cells, col::tile_acc, acc);
    cells[TileReduceChip::prev] = Goldilocks(std::uint64_t{reduce});
    write_bits(cells, TileReduceChip::prev_bits, reduce);
  };
  for (std::uint64_t s = 0; s < w.stripes; ++s) {
    for (std::uint64_t u = 0; u < groups; ++u)
      for (std::uint64_t c = 0; c < chunks; ++c, ++row) {
        // Keeps the trace's last row free, so the values after the final fold row have a row to
        // appear in.
        if (row >= trace.height() - 1) platform::invariant_failed("R-b sweep overflows trace");
        const std::uint64_t start = s * w.rank + 16 * c;
        MatmulRow m =
            build_row(w, k, bases, u / w2, u % w2, start, std::min<std::uint64_t>(16, w.rank - 16 * c));
        const bool first = s == 0 && c == 0, last = c + 1 == chunks;
        // The sums restart once in the whole sweep, so here they run across all sub-blocks and are
        // not the sums of an output entry; those are in acc. By contrast, `first` holds once for
        // every sub-block.
        m.start = first && u == 0;
        m.accumulate = !m.start;
        m.sums_before = sums;
        sums = write_matmul_row(trace, row, m);
        // Cleared before the carried cells are written, so this row shows 0 as the previous reduce
        // word. With two chunks per stripe, the row before it still carries the previous stripe's
        // word.
        if (last && u == 0) reduce = 0;
        auto cells = trace.row_mut(row);
        carry_cells(cells, false);
        const Sums d = matmul_products(m);
        cells[col::accum_active] = Goldilocks::one();
        cells[col::accum_first] = Goldilocks(std::uint64_t{first});
        cells[col::group_sel + u] = Goldilocks::one();
        write_signed(cells, col::accum_prod, d);
        cells[col::tile_selector] = Goldilocks(pack_tile_selector(u, first, last));
        // Updated after the row's cells are written, so the row shows the old entries and the XOR
        // below uses the new ones.
        for (std::size_t q = 0; q < 4; ++q)
          acc[4 * u + q] = first ? d[q] : wrapping_add(acc[4 * u + q], d[q]);
        if (!last) continue;
        // The sub-block's last chunk of the stripe: XOR its four updated entries into R.
        const Sums entries{acc[4 * u], acc[4 * u + 1], acc[4 * u + 2], acc[4 * u + 3]};
        const XorStep x = xor_step(reduce, entries);
        cells[col::reduce_active] = Goldilocks::one();
        cells[col::reduce_start] = Goldilocks(std::uint64_t{u == 0});
        write_signed(cells, col::reduce_word, entries);
        write_word_bits4(cells, TileReduceChip::word_bits, entries);
        cells[TileReduceChip::out] = Goldilocks(std::uint64_t{x.out});
        write_bits(cells, TileReduceChip::out_bits, x.out);
        write_carries(cells, TileReduceChip::carry, x);
        reduce = x.out;
      }
    // The stripe's fold row absorbs its word m (the last reduce output) into slot s mod 16.
    if (row >= trace.height() - 1) platform::invariant_failed("R-b fold overflows trace");
    auto cells = trace.row_mut(row);
    write_control_columns({}, 0, cells);
    // Set after the control columns, so this packed value is the one that stays.
    cells[col::control_word] =
        Goldilocks(pack_control_word({}, 0, true, static_cast<unsigned>(s % 16), 0, 0, false));
    // Must come before the fold cells, so that the row carries the fold state from before this
    // stripe's word. Stripe 17 goes to slot 1.
    carry_cells(cells, true);
    write_fold_cells(cells, out.fold_state, static_cast<unsigned>(s % 16), 0, reduce);
    ++row;
  }
  // Counts the fold rows too: 100 stripes of 16 sub-blocks with 2 chunks take 100 * (32 + 1) =
  // 3300 rows.
  out.rows = row - row_start;
  for (; row < trace.height(); ++row) carry_cells(trace.row_mut(row), true);
  return out;
}

}  // namespace gq::aipow_zk
