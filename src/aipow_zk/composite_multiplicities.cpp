#include "aipow_zk/composite_multiplicities.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "aipow_zk/composite_layout.h"
#include "aipow_zk/composite_public_inputs.h"
#include "aipow_zk/control_flags.h"
#include "platform/check.h"
#include "platform/pool.h"

namespace gq::aipow_zk {

namespace {

using field::Goldilocks;
using TraceRow = std::span<const Goldilocks>;

std::uint64_t value(TraceRow row, std::size_t c) { return row[c].as_canonical_u64(); }
bool is_set(TraceRow row, std::size_t c) { return value(row, c) == 1; }

// Rows per piece of the parallel passes: the five range tables' counts of a piece fit in the
// cache beside the rows it reads, and a fixture trace still gives every worker many pieces.
constexpr std::size_t rows_per_piece = 2048;

// Writes count[i] to row i of `mult_col` for the first `counts.size()` rows and 0 below.
template <class Count>
void write_counts(field::RowMajorMatrix<Goldilocks>& trace, std::size_t mult_col,
                  std::span<const Count> counts) {
  platform::parallel_for_ranges(0, trace.height(), rows_per_piece, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      trace.get(r, mult_col) = Goldilocks(r < counts.size() ? counts[r] : Count{0});
  });
}

// How often each value of the five range tables is read, as plain integers: sums of pieces
// are exact, so the counts do not depend on how the rows were split.
struct RangeCounts {
  std::vector<std::uint64_t> u8 = std::vector<std::uint64_t>(256, 0);
  std::vector<std::uint64_t> u13 = std::vector<std::uint64_t>(8192, 0);
  std::vector<std::uint64_t> i7 = std::vector<std::uint64_t>(129, 0);
  std::vector<std::uint64_t> i8 = std::vector<std::uint64_t>(256, 0);
  std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>(256, 0);

  void add(const RangeCounts& other) {
    const auto sum = [](std::vector<std::uint64_t>& into, const std::vector<std::uint64_t>& from) {
      for (std::size_t i = 0; i < into.size(); ++i) into[i] += from[i];
    };
    sum(u8, other.u8);
    sum(u13, other.u13);
    sum(i7, other.i7);
    sum(i8, other.i8);
    sum(pairs, other.pairs);
  }
};

// Counts the signed lanes of `first..first+count` that fall in [min, min + counts.size()).
void count_lanes(TraceRow row, std::size_t first, std::size_t count, std::int64_t min,
                 std::vector<std::uint64_t>& counts) {
  for (std::size_t c = first; c < first + count; ++c) {
    const std::int64_t v = field_to_signed(row[c]) - min;
    if (v >= 0 && static_cast<std::uint64_t>(v) < counts.size()) ++counts[static_cast<std::size_t>(v)];
  }
}

// One read of a row for all five range tables: bytes and byte pairs on byte-lane rows, the
// 13-bit limbs, the 7-bit noise and input lanes and the 8-bit operands on every row.
void count_ranges(TraceRow row, RangeCounts& counts) {
  if (is_set(row, flag_column(Flag::ByteLanes))) {
    count_lanes(row, col::u8_lanes, 64, 0, counts.u8);
    // i8u8: the pair (signed lane, byte lane) counts for its signed byte when the byte is its twin.
    for (std::size_t j = 0; j < 64; ++j) {
      const std::int64_t s = field_to_signed(row[col::input_lanes + j]);
      const std::uint64_t u = value(row, col::u8_lanes + j);
      if (s >= -128 && s <= 127 && u == static_cast<std::uint64_t>(s & 0xFF))
        ++counts.pairs[static_cast<std::size_t>(s + 128)];
    }
  }
  for (std::size_t c : {col::arg_lo, col::arg_hi, col::a_id_lo, col::a_id_hi, col::b_id_lo, col::b_id_hi}) {
    const std::uint64_t v = value(row, c);
    if (v < counts.u13.size()) ++counts.u13[static_cast<std::size_t>(v)];
  }
  count_lanes(row, col::noise_lanes, 64, -64, counts.i7);
  count_lanes(row, col::input_lanes, 64, -64, counts.i7);
  count_lanes(row, col::a_lanes, 32, -128, counts.i8);
  count_lanes(row, col::b_lanes, 32, -128, counts.i8);
}

void fill_range_tables(field::RowMajorMatrix<Goldilocks>& trace) {
  const std::size_t h = trace.height();
  std::vector<RangeCounts> pieces((h + rows_per_piece - 1) / rows_per_piece);
  platform::parallel_chunks(h, rows_per_piece, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) count_ranges(trace.row_slice(r), pieces[piece]);
  });
  RangeCounts total;
  for (const RangeCounts& piece : pieces) total.add(piece);
  write_counts<std::uint64_t>(trace, col::u8_mult, total.u8);
  write_counts<std::uint64_t>(trace, col::u13_mult, total.u13);
  write_counts<std::uint64_t>(trace, col::i7_mult, total.i7);
  write_counts<std::uint64_t>(trace, col::i8_mult, total.i8);
  write_counts<std::uint64_t>(trace, col::pair_mult, total.pairs);
}

// A consumer's hit: the provider's slot and the multiplicity it adds there.
struct Hit {
  std::size_t slot;
  Goldilocks m;
};

// Runs `consume(row, hits)` over every row in parallel pieces, then adds the hits into `counts`
// (field additions commute, so the order of the pieces does not matter).
template <class Consume>
void add_hits(const field::RowMajorMatrix<Goldilocks>& trace, std::vector<Goldilocks>& counts,
              Consume&& consume) {
  const std::size_t h = trace.height();
  std::vector<std::vector<Hit>> pieces((h + rows_per_piece - 1) / rows_per_piece);
  platform::parallel_chunks(h, rows_per_piece, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) consume(trace.row_slice(r), pieces[piece]);
  });
  for (const std::vector<Hit>& piece : pieces)
    for (const Hit& hit : piece) counts[hit.slot] += hit.m;
}

template <std::size_t N>
struct KeyHash {
  std::size_t operator()(const std::array<std::uint64_t, N>& key) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t v : key) h = (h ^ v) * 0x100000001B3ULL + (h >> 29);
    return static_cast<std::size_t>(h);
  }
};

using NoisedKey = std::array<std::uint64_t, 3>;
using CvKey = std::array<std::uint64_t, 9>;

NoisedKey noised_slot_key(TraceRow row, std::size_t slot) {
  return {(row[col::control_arg] + Goldilocks(slot)).as_canonical_u64(),
          value(row, col::noised_words + 2 * slot), value(row, col::noised_words + 2 * slot + 1)};
}

NoisedKey noised_key(TraceRow row, std::size_t id_col, std::size_t words) {
  return {value(row, id_col), value(row, words), value(row, words + 1)};
}

CvKey cv_key(TraceRow row, std::size_t id_col, std::size_t words) {
  CvKey key;
  key[0] = value(row, id_col);
  for (std::size_t i = 0; i < 8; ++i) key[1 + i] = value(row, words + i);
  return key;
}

void fill_noised_packed(field::RowMajorMatrix<Goldilocks>& trace) {
  const std::size_t h = trace.height();
  std::unordered_map<NoisedKey, std::size_t, KeyHash<3>> providers;  // key -> row * 8 + slot
  for (std::size_t r = 0; r < h; ++r) {
    const TraceRow row = trace.row_slice(r);
    const std::size_t slots = is_set(row, flag_column(Flag::ByteLanes)) ? 8 : 1;
    for (std::size_t i = 0; i < slots; ++i) providers.try_emplace(noised_slot_key(row, i), r * 8 + i);
  }
  std::vector<Goldilocks> counts(h * 8, Goldilocks::zero());
  add_hits(trace, counts, [&](TraceRow row, std::vector<Hit>& hits) {
    const auto consume = [&](const NoisedKey& key, Goldilocks m) {
      if (const auto it = providers.find(key); it != providers.end()) hits.push_back({it->second, m});
    };
    const Goldilocks m = row[flag_column(Flag::MatmulStart)] + row[flag_column(Flag::MatmulAccumulate)];
    if (!m.is_zero()) {
      for (std::size_t g = 0; g < 4; ++g) consume(noised_key(row, col::a_ids + g, col::a_packed + 2 * g), m);
      for (std::size_t g = 0; g < 4; ++g) consume(noised_key(row, col::b_ids + g, col::b_packed + 2 * g), m);
    }
    if (is_set(row, flag_column(Flag::ByteLanes))) {
      for (std::size_t i = 0; i < 8; ++i) consume(noised_slot_key(row, i), Goldilocks::one());
    }
  });
  platform::parallel_for_ranges(0, h, rows_per_piece, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      for (std::size_t i = 0; i < 8; ++i) trace.get(r, col::noised_packed_mult + i) = counts[r * 8 + i];
  });
}

void fill_cv_routing(field::RowMajorMatrix<Goldilocks>& trace, platform::ProverProfile profile) {
  const std::size_t h = trace.height();
  std::unordered_map<CvKey, std::size_t, KeyHash<9>> providers;
  providers.reserve(h);
  for (std::size_t r = 0; r < h; ++r)
    providers.try_emplace(cv_key(trace.row_slice(r), col::row_index, col::cv_out), r);
  std::vector<Goldilocks> counts(h, Goldilocks::zero());
  const bool hardened = profile == platform::ProverProfile::Hardened;
  add_hits(trace, counts, [&](TraceRow row, std::vector<Hit>& hits) {
    const auto consume = [&](std::size_t flag_col, std::size_t id_col, std::size_t words) {
      if (row[flag_col].is_zero()) return;
      if (const auto it = providers.find(cv_key(row, id_col, words)); it != providers.end())
        hits.push_back({it->second, row[flag_col]});
    };
    consume(flag_column(Flag::CvRouted), col::blake3_param, col::cv_in);
    if (hardened) {
      consume(flag_column(Flag::LeftChildCv), col::a_ids + 1, col::message);
      consume(flag_column(Flag::RightChildCv), col::a_ids + 2, col::message + 8);
    }
  });
  write_counts<Goldilocks>(trace, col::cv_routing_mult, counts);
}

}  // namespace

void fill_lookup_multiplicities(field::RowMajorMatrix<Goldilocks>& trace, platform::ProverProfile profile) {
  GQ_CHECK(trace.width() == composite_width, "lookup multiplicities are filled on a composite trace");
  fill_range_tables(trace);
  fill_noised_packed(trace);
  fill_cv_routing(trace, profile);
}

}  // namespace gq::aipow_zk
