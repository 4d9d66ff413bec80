/*
 * Recomputes single entries of the low-rank noise: the label and key yield a factor row and an
 * index pair, and the entry is the difference of the two factors that the pair selects. The
 * one-off lookups regenerate a whole factor row per call. NoiseSource draws the pairs once and
 * keeps the last factor row, so its reads change state and cost least when offsets ascend.
 */
#include "aipow_zk/noise_ref.h"

#include <cstring>

#include "aipow/work_context.h"
#include "platform/check.h"

namespace gq::aipow_zk {
namespace {

// Factors lie in -32..31, so the difference lies in -63..63 and the narrowing to int8 keeps it
// exact.
std::int8_t pair_difference(std::span<const std::int8_t> factors,
                            std::pair<std::uint32_t, std::uint32_t> pq) {
  GQ_CHECK(pq.first < factors.size() && pq.second < factors.size(),
           "noise index pair outside the factor row");
  return static_cast<std::int8_t>(factors[pq.first] - factors[pq.second]);
}

std::int8_t tensor_entry(const aipow::Label& label, const aipow::Bytes32& key, std::uint32_t row,
                         std::uint32_t l, std::uint32_t r) {
  const auto factors = noise_row(label, key, row, r);
  return pair_difference(factors, aipow::draw_index_pair(label, key, l, r));
}

}  // namespace

aipow::Bytes32 noise_block(std::uint32_t counter, const aipow::Label& label, const aipow::Bytes32& key,
                           std::uint32_t word_position) {
  GQ_CHECK(word_position < 8, "noise block word position must leave the label intact");
  std::uint8_t msg[64] = {};
  const std::uint32_t word = counter + 1;
  // Counter 0 is stored as 1, giving bytes 01 00 00 00 at offset 4 * word_position; position 7
  // ends at byte 31, just before the label.
  for (int i = 0; i < 4; ++i) msg[4 * word_position + i] = static_cast<std::uint8_t>(word >> (8 * i));
  std::memcpy(msg + 32, label.data(), 32);
  return aipow::blake3_keyed(key, msg);
}

std::vector<std::int8_t> noise_row(const aipow::Label& label, const aipow::Bytes32& key, std::uint32_t row,
                                   std::uint32_t len) {
  std::vector<std::int8_t> out(len);
  aipow::fill_prng_bytes(label, key, row, len, out);
  return out;
}

std::int8_t noise_a_tensor_entry(const aipow::Bytes32& a_key, std::uint32_t i, std::uint32_t l,
                                 std::uint32_t r) {
  return tensor_entry(aipow::a_tensor_label(), a_key, i, l, r);
}

std::int8_t noise_b_tensor_entry(const aipow::Bytes32& b_key, std::uint32_t l, std::uint32_t j,
                                 std::uint32_t r) {
  return tensor_entry(aipow::b_tensor_label(), b_key, j, l, r);
}

// The label is held by reference and must outlive the source; the key is copied.
NoiseSource::NoiseSource(const aipow::Label& label, const aipow::Bytes32& key, std::uint32_t rows,
                         std::uint32_t k, std::uint32_t rank)
    : label_(label),
      key_(key),
      rows_(rows),
      k_(k),
      rank_(rank),
      pairs_(aipow::draw_index_pairs(label, key, k, rank)) {}

std::int8_t NoiseSource::at_offset(std::uint64_t o) {
  if (k_ == 0 || o >= std::uint64_t{rows_} * k_) return 0;
  const auto row = static_cast<std::uint32_t>(o / k_);
  // The initial UINT32_MAX never equals a row, since row < rows_, so the first read fills the
  // cache. With k = 1000, offset 2500 is row 2, position 500.
  if (row != cached_row_) {
    factors_ = noise_row(label_, key_, row, rank_);
    cached_row_ = row;
  }
  return pair_difference(factors_, pairs_[o % k_]);
}

void NoiseSource::line(std::uint32_t row, std::span<std::int8_t> out) {
  GQ_CHECK(row < rows_ && out.size() == k_, "noise line outside the matrix");
  for (std::uint32_t l = 0; l < k_; ++l) out[l] = at_offset(std::uint64_t{row} * k_ + l);
}

std::vector<std::int8_t> opened_chunk_noise(NoiseSource& source, std::span<const std::uint64_t> chunks) {
  std::vector<std::int8_t> out(chunks.size() * 1024);
  // A chunk may run over the matrix end: with 1500 matrix bytes, chunk 1 holds 476 noise values,
  // then 548 zeros.
  for (std::size_t i = 0; i < chunks.size(); ++i)
    for (std::uint64_t j = 0; j < 1024; ++j) out[i * 1024 + j] = source.at_offset(chunks[i] * 1024 + j);
  return out;
}

}  // namespace gq::aipow_zk
