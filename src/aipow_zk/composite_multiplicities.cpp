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

namespace gq::aipow_zk {

namespace {

using field::Goldilocks;
using Row = std::span<const Goldilocks>;

std::uint64_t value(Row row, std::size_t c) { return row[c].as_canonical_u64(); }
bool is_set(Row row, std::size_t c) { return value(row, c) == 1; }

// Counts per value of a table that starts at `min`; writes count[i] to row i of `mult_col` for the
// first `counts.size()` rows and 0 below.
void write_table_counts(field::RowMajorMatrix<Goldilocks>& trace, std::size_t mult_col,
                        std::span<const std::uint64_t> counts) {
  for (std::size_t r = 0; r < trace.height(); ++r)
    trace.get(r, mult_col) = Goldilocks(r < counts.size() ? counts[r] : 0);
}

// Counts of signed lanes in [min, min + size) over the listed columns of the selected rows.
template <class Select>
std::vector<std::uint64_t> count_signed(const field::RowMajorMatrix<Goldilocks>& trace, std::int64_t min,
                                        std::size_t size, std::span<const std::size_t> columns, Select&& select) {
  std::vector<std::uint64_t> counts(size, 0);
  for (std::size_t r = 0; r < trace.height(); ++r) {
    const Row row = trace.row_slice(r);
    if (!select(row)) continue;
    for (std::size_t c : columns) {
      const std::int64_t v = field_to_signed(row[c]) - min;
      if (v >= 0 && static_cast<std::uint64_t>(v) < size) ++counts[static_cast<std::size_t>(v)];
    }
  }
  return counts;
}

std::vector<std::size_t> run(std::size_t first, std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = first + i;
  return out;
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

NoisedKey noised_slot_key(Row row, std::size_t slot) {
  return {(row[col::control_arg] + Goldilocks(slot)).as_canonical_u64(), value(row, col::noised_words + 2 * slot),
          value(row, col::noised_words + 2 * slot + 1)};
}

NoisedKey noised_key(Row row, std::size_t id_col, std::size_t words) {
  return {value(row, id_col), value(row, words), value(row, words + 1)};
}

CvKey cv_key(Row row, std::size_t id_col, std::size_t words) {
  CvKey key;
  key[0] = value(row, id_col);
  for (std::size_t i = 0; i < 8; ++i) key[1 + i] = value(row, words + i);
  return key;
}

void fill_noised_packed(field::RowMajorMatrix<Goldilocks>& trace) {
  const std::size_t h = trace.height();
  std::unordered_map<NoisedKey, std::size_t, KeyHash<3>> providers;  // key -> row * 8 + slot
  for (std::size_t r = 0; r < h; ++r) {
    const Row row = trace.row_slice(r);
    const std::size_t slots = is_set(row, flag_column(Flag::ByteLanes)) ? 8 : 1;
    for (std::size_t i = 0; i < slots; ++i) providers.try_emplace(noised_slot_key(row, i), r * 8 + i);
  }
  std::vector<Goldilocks> counts(h * 8, Goldilocks::zero());
  const auto consume = [&](const NoisedKey& key, Goldilocks m) {
    if (const auto it = providers.find(key); it != providers.end()) counts[it->second] += m;
  };
  for (std::size_t r = 0; r < h; ++r) {
    const Row row = trace.row_slice(r);
    const Goldilocks m = row[flag_column(Flag::MatmulStart)] + row[flag_column(Flag::MatmulAccumulate)];
    if (!m.is_zero()) {
      for (std::size_t g = 0; g < 4; ++g) consume(noised_key(row, col::a_ids + g, col::a_packed + 2 * g), m);
      for (std::size_t g = 0; g < 4; ++g) consume(noised_key(row, col::b_ids + g, col::b_packed + 2 * g), m);
    }
    if (is_set(row, flag_column(Flag::ByteLanes))) {
      for (std::size_t i = 0; i < 8; ++i) consume(noised_slot_key(row, i), Goldilocks::one());
    }
  }
  for (std::size_t r = 0; r < h; ++r) {
    for (std::size_t i = 0; i < 8; ++i) trace.get(r, col::noised_packed_mult + i) = counts[r * 8 + i];
  }
}

void fill_cv_routing(field::RowMajorMatrix<Goldilocks>& trace, platform::ProverProfile profile) {
  const std::size_t h = trace.height();
  std::unordered_map<CvKey, std::size_t, KeyHash<9>> providers;
  providers.reserve(h);
  for (std::size_t r = 0; r < h; ++r) providers.try_emplace(cv_key(trace.row_slice(r), col::row_index, col::cv_out), r);
  std::vector<Goldilocks> counts(h, Goldilocks::zero());
  const auto consume = [&](Row row, std::size_t flag_col, std::size_t id_col, std::size_t words) {
    if (row[flag_col].is_zero()) return;
    if (const auto it = providers.find(cv_key(row, id_col, words)); it != providers.end())
      counts[it->second] += row[flag_col];
  };
  const bool hardened = profile == platform::ProverProfile::Hardened;
  for (std::size_t r = 0; r < h; ++r) {
    const Row row = trace.row_slice(r);
    consume(row, flag_column(Flag::CvRouted), col::blake3_param, col::cv_in);
    if (hardened) {
      consume(row, flag_column(Flag::LeftChildCv), col::a_ids + 1, col::message);
      consume(row, flag_column(Flag::RightChildCv), col::a_ids + 2, col::message + 8);
    }
  }
  for (std::size_t r = 0; r < h; ++r) trace.get(r, col::cv_routing_mult) = counts[r];
}

}  // namespace

void fill_lookup_multiplicities(field::RowMajorMatrix<Goldilocks>& trace, platform::ProverProfile profile) {
  GQ_CHECK(trace.width() == composite_width, "lookup multiplicities are filled on a composite trace");
  const auto every_row = [](Row) { return true; };
  const auto byte_rows = [](Row row) { return is_set(row, flag_column(Flag::ByteLanes)); };

  const std::vector<std::size_t> byte_lanes = run(col::u8_lanes, 64);
  write_table_counts(trace, col::u8_mult, count_signed(trace, 0, 256, byte_lanes, byte_rows));

  const std::size_t limbs[] = {col::arg_lo, col::arg_hi, col::a_id_lo, col::a_id_hi, col::b_id_lo, col::b_id_hi};
  write_table_counts(trace, col::u13_mult, count_signed(trace, 0, 8192, limbs, every_row));

  std::vector<std::size_t> small = run(col::noise_lanes, 64);
  for (std::size_t c : run(col::input_lanes, 64)) small.push_back(c);
  write_table_counts(trace, col::i7_mult, count_signed(trace, -64, 129, small, every_row));

  std::vector<std::size_t> operands = run(col::a_lanes, 32);
  for (std::size_t c : run(col::b_lanes, 32)) operands.push_back(c);
  write_table_counts(trace, col::i8_mult, count_signed(trace, -128, 256, operands, every_row));

  // i8u8: the pair (signed lane, byte lane) counts for its signed byte when the byte is its twin.
  std::vector<std::uint64_t> pairs(256, 0);
  for (std::size_t r = 0; r < trace.height(); ++r) {
    const Row row = trace.row_slice(r);
    if (!byte_rows(row)) continue;
    for (std::size_t j = 0; j < 64; ++j) {
      const std::int64_t s = field_to_signed(row[col::input_lanes + j]);
      const std::uint64_t u = value(row, col::u8_lanes + j);
      if (s >= -128 && s <= 127 && u == static_cast<std::uint64_t>(s & 0xFF)) ++pairs[static_cast<std::size_t>(s + 128)];
    }
  }
  write_table_counts(trace, col::pair_mult, pairs);

  fill_noised_packed(trace);
  fill_cv_routing(trace, profile);
}

}  // namespace gq::aipow_zk
