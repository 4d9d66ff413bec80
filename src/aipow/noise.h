#pragma once
// The keyed generators of the low-rank noise and the noise itself.
//
// Every row of A (column of B) gets a vector of `rank` factors in -32..31 from the factor stream;
// its noise at position j is factor[p] - factor[q] for the position's index pair (p, q), p != q,
// drawn from the pair stream. Pairs depend only on the key and the position, so the noise of a
// matrix has rank at most `rank`. Both streams are keyed BLAKE3 over 64-byte messages with the
// matrix's 32-byte label ("A_tensor" / "B_tensor", zero-padded); their counters sit at different
// offsets so the two streams never hash the same message.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "aipow/glisk_header.h"
#include "aipow/matmul_params.h"

namespace gq::aipow {

using Label = std::array<std::uint8_t, 32>;

const Label& a_tensor_label();
const Label& b_tensor_label();

// out[t] = factor at stream position index * count + t, for t < count (out.size() >= count).
void fill_prng_bytes(const Label& label, const Bytes32& key, std::uint32_t index, std::uint32_t count,
                     std::span<std::int8_t> out);

// The index pair of position i for a rank n that is a power of two >= 2.
std::pair<std::uint32_t, std::uint32_t> draw_index_pair(const Label& label, const Bytes32& key, std::uint32_t i,
                                                        std::uint32_t n);

// The pairs of positions 0..len-1, one hash per eight positions.
std::vector<std::pair<std::uint32_t, std::uint32_t>> draw_index_pairs(const Label& label, const Bytes32& key,
                                                                      std::uint32_t len, std::uint32_t n);

// The noise of one row of A (key: commitment_hash) or one column of B (key: b_noise_key).
void a_noise_row(const Bytes32& key, std::uint32_t row, std::uint32_t len, std::uint32_t rank, std::span<std::int8_t> out);
void b_noise_column(const Bytes32& key, std::uint32_t column, std::uint32_t len, std::uint32_t rank,
                    std::span<std::int8_t> out);

// The whole-matrix noise of one job as factors and pairs (never the full noise matrices).
struct BlockNoise {
  std::vector<std::int8_t> a_factors;  // m x rank, row-major
  std::vector<std::pair<std::uint32_t, std::uint32_t>> a_pairs;  // k
  std::vector<std::int8_t> b_factors;  // n x rank
  std::vector<std::pair<std::uint32_t, std::uint32_t>> b_pairs;  // k
  std::uint32_t m = 0, k = 0, n = 0, rank = 0;

  static BlockNoise allocate(const MatmulParams& p);
  // Stops the process when the record was allocated for other dimensions.
  void generate(const Bytes32& a_key, const Bytes32& b_key, const MatmulParams& p);
  static BlockNoise build(const Bytes32& a_key, const Bytes32& b_key, const MatmulParams& p);

  void row_noise_a(std::uint32_t row, std::span<std::int8_t> out) const;
  void column_noise_b(std::uint32_t column, std::span<std::int8_t> out) const;
};

}  // namespace gq::aipow
