/*
 * Derives low-rank int8 noise from keys by hashing counters with keyed BLAKE3. One stream yields
 * small factors, another yields index pairs, and a noise value is the difference of the two
 * factors its pair selects. a_noise_row and b_noise_column compute one row or column from scratch,
 * whereas BlockNoise keeps the factors of all rows and columns with two shared pair lists. Its
 * readers need generate to have run, directly or through build; after allocate alone all factors
 * are zero.
 */
#include "aipow/noise.h"

#include <cstring>

#include "aipow/detail/bytes.h"
#include "aipow/work_context.h"
#include "platform/check_format.h"
#include "platform/pool.h"

namespace gq::aipow {
namespace {

Label label_of(const char* name) {
  Label l{};
  // The name must fit in the 32 label bytes; the bytes after it stay zero and are part of the
  // hashed message.
  std::memcpy(l.data(), name, std::strlen(name));
  return l;
}

Bytes32 pair_block(const Label& label, const Bytes32& key, std::uint32_t group) {
  std::uint8_t msg[64] = {};
  // Counting from 1 keeps bytes 4 to 7 nonzero here, while fill_prng_bytes leaves them zero, which
  // is what separates the two streams.
  detail::store_u32(msg + 4, group + 1);
  std::memcpy(msg + 32, label.data(), 32);
  return blake3_keyed(key, msg);
}

// The low bits of w choose p; the scaled high part gives a mask in 1..n-1. Since n is a power of
// two, the xor stays below n, and a nonzero mask makes the two indices differ. For n = 8 and w =
// 0x80000005, p is 5, the mask is 3 + 1 = 4 and the second index is 1.
std::pair<std::uint32_t, std::uint32_t> pair_from_word(std::uint32_t w, std::uint32_t n) {
  const std::uint32_t p = w & (n - 1);
  const auto mask = static_cast<std::uint32_t>((std::uint64_t{w} * (n - 1)) >> 32) + 1;
  return {p, p ^ mask};
}

void check_rank(std::uint32_t n) { GQ_CHECK(n >= 2 && (n & (n - 1)) == 0, "noise rank must be a power of two >= 2"); }

void noise_vector(const Label& label, const Bytes32& key, std::uint32_t index, std::uint32_t len, std::uint32_t rank,
                  std::span<std::int8_t> out) {
  GQ_CHECK(out.size() >= len, "noise output buffer too short");
  std::vector<std::int8_t> factors(rank);
  fill_prng_bytes(label, key, index, rank, factors);
  const auto pairs = draw_index_pairs(label, key, len, rank);
  // Factors lie in -32..31, so a difference lies in -63..63 and fits int8.
  for (std::uint32_t i = 0; i < len; ++i)
    out[i] = static_cast<std::int8_t>(factors[pairs[i].first] - factors[pairs[i].second]);
}

// out[j] = factors[p] - factors[q] with (p, q) = pairs[j].
void apply_pairs(const std::int8_t* factors, std::span<const std::pair<std::uint32_t, std::uint32_t>> pairs,
                 std::uint32_t rank, std::span<std::int8_t> out) {
  // The output length sets how many pairs are used, so callers must keep it within the pair list.
  for (std::size_t j = 0; j < out.size(); ++j) {
    GQ_CHECK(pairs[j].first < rank && pairs[j].second < rank, "BlockNoise pair index out of range");
    out[j] = static_cast<std::int8_t>(factors[pairs[j].first] - factors[pairs[j].second]);
  }
}

[[noreturn]] void dimension_changed(const char* what, std::uint32_t had, std::uint32_t wanted) {
  platform::invariant_failed("BlockNoise {} changed: {} != {}", what, had, wanted);
}

}  // namespace

const Label& a_tensor_label() {
  static const Label l = label_of("A_tensor");
  return l;
}

const Label& b_tensor_label() {
  static const Label l = label_of("B_tensor");
  return l;
}

void fill_prng_bytes(const Label& label, const Bytes32& key, std::uint32_t index, std::uint32_t count,
                     std::span<std::int8_t> out) {
  GQ_CHECK(out.size() >= count, "factor output buffer too short");
  if (count == 0) return;
  // The product is taken in 64 bits so that a large index does not wrap. Index 3 with count 20
  // covers positions 60..79: the last 4 bytes of block 1 and the first 16 of block 2.
  const std::uint64_t start = std::uint64_t{index} * count, end = start + count;
  std::uint8_t msg[64] = {};
  std::memcpy(msg + 32, label.data(), 32);
  for (std::uint64_t block = start / 32; block * 32 < end; ++block) {
    detail::store_u32(msg, static_cast<std::uint32_t>(block + 1));
    const Bytes32 bytes = blake3_keyed(key, msg);
    const std::uint64_t lo = std::max(start, block * 32), hi = std::min(end, block * 32 + 32);
    // A position maps to the same hash byte whichever call asks for it, so neighbouring vectors
    // can share a block. The low six bits become a factor: byte 0xff gives 63 - 32 = 31.
    for (std::uint64_t pos = lo; pos < hi; ++pos)
      out[pos - start] = static_cast<std::int8_t>((bytes[pos % 32] & 63) - 32);
  }
}

std::pair<std::uint32_t, std::uint32_t> draw_index_pair(const Label& label, const Bytes32& key, std::uint32_t i,
                                                        std::uint32_t n) {
  check_rank(n);
  // A 32-byte hash holds eight 4-byte words, one per position: position 13 uses group 1 and bytes
  // 20 to 23. draw_index_pairs must keep the same layout, or single and bulk draws would disagree.
  const Bytes32 block = pair_block(label, key, i / 8);
  return pair_from_word(detail::read_u32(block.data() + 4 * (i % 8)), n);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> draw_index_pairs(const Label& label, const Bytes32& key,
                                                                      std::uint32_t len, std::uint32_t n) {
  check_rank(n);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out(len);
  // The last group may be partly used: len 20 takes three hashes and four words of the third.
  for (std::uint32_t group = 0; group * 8 < len; ++group) {
    const Bytes32 block = pair_block(label, key, group);
    for (std::uint32_t j = 0; j < 8 && group * 8 + j < len; ++j)
      out[group * 8 + j] = pair_from_word(detail::read_u32(block.data() + 4 * j), n);
  }
  return out;
}

void a_noise_row(const Bytes32& key, std::uint32_t row, std::uint32_t len, std::uint32_t rank,
                 std::span<std::int8_t> out) {
  noise_vector(a_tensor_label(), key, row, len, rank, out);
}

void b_noise_column(const Bytes32& key, std::uint32_t column, std::uint32_t len, std::uint32_t rank,
                    std::span<std::int8_t> out) {
  noise_vector(b_tensor_label(), key, column, len, rank, out);
}

BlockNoise BlockNoise::allocate(const MatmulParams& p) {
  BlockNoise b;
  b.m = p.m;
  b.k = p.k;
  b.n = p.n;
  b.rank = p.noise_rank;
  // Sizes are widened before multiplying. The factor buffers keep their size across generate
  // calls, so one record can serve many keys with the same dimensions.
  b.a_factors.assign(std::size_t{p.m} * p.noise_rank, 0);
  b.a_pairs.assign(p.k, {0, 0});
  b.b_factors.assign(std::size_t{p.n} * p.noise_rank, 0);
  b.b_pairs.assign(p.k, {0, 0});
  return b;
}

void BlockNoise::generate(const Bytes32& a_key, const Bytes32& b_key, const MatmulParams& p) {
  // The buffers were sized by allocate and are sliced below by these dimensions, so a mismatch has
  // to stop before the first write.
  if (m != p.m) dimension_changed("m", m, p.m);
  if (k != p.k) dimension_changed("k", k, p.k);
  if (n != p.n) dimension_changed("n", n, p.n);
  if (rank != p.noise_rank) dimension_changed("rank", rank, p.noise_rank);
  // Each task writes its own slice of rank factors, so no locking is needed.
  platform::parallel_for(0, m, [&](std::size_t r) {
    fill_prng_bytes(a_tensor_label(), a_key, static_cast<std::uint32_t>(r), rank,
                    std::span(a_factors).subspan(r * rank, rank));
  });
  // Both pair lists have k entries, because a row of A and a column of B are both k long. The
  // pairs do not depend on the row, so one list serves the whole matrix.
  a_pairs = draw_index_pairs(a_tensor_label(), a_key, k, rank);
  platform::parallel_for(0, n, [&](std::size_t c) {
    fill_prng_bytes(b_tensor_label(), b_key, static_cast<std::uint32_t>(c), rank,
                    std::span(b_factors).subspan(c * rank, rank));
  });
  b_pairs = draw_index_pairs(b_tensor_label(), b_key, k, rank);
}

BlockNoise BlockNoise::build(const Bytes32& a_key, const Bytes32& b_key, const MatmulParams& p) {
  BlockNoise b = allocate(p);
  b.generate(a_key, b_key, p);
  return b;
}

void BlockNoise::row_noise_a(std::uint32_t row, std::span<std::int8_t> out) const {
  // An output shorter than k is allowed and receives the first positions of the row.
  GQ_CHECK(row < m && out.size() <= k, "BlockNoise row out of range");
  apply_pairs(a_factors.data() + std::size_t{row} * rank, a_pairs, rank, out);
}

void BlockNoise::column_noise_b(std::uint32_t column, std::span<std::int8_t> out) const {
  GQ_CHECK(column < n && out.size() <= k, "BlockNoise column out of range");
  apply_pairs(b_factors.data() + std::size_t{column} * rank, b_pairs, rank, out);
}

}  // namespace gq::aipow
