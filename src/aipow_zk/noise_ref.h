#pragma once
// Single entries of the job's low-rank noise, without the whole noise matrices.
//
// The canonical program needs the noise of the bytes that the A and B openings hash; it rebuilds
// each entry from the keyed generators of the work definition (gq::aipow noise): the factor row of
// the matrix row (A) or column (B) and the index pair of the common-dimension position. The
// entries equal, byte for byte, what the work definition adds to the matrices.
//
// The noise stream of a label is the concatenation of noise blocks 0, 1, ... at word position 0;
// the index pair of position l is drawn from word l mod 8 of the block with counter l / 8 at word
// position 1. A noise block is the keyed BLAKE3 hash of a 64-byte message: 32 zero bytes except one
// little-endian word (counter + 1) at the word position, then the 32-byte label.

#include <cstdint>
#include <span>
#include <vector>

#include "aipow/glisk_header.h"
#include "aipow/noise.h"

namespace gq::aipow_zk {

// Noise block `counter` of `label` under `key`, its counter word at `word_position` (0 or 1;
// anything from 8 on would overwrite the label and is an invariant breach).
aipow::Bytes32 noise_block(std::uint32_t counter, const aipow::Label& label, const aipow::Bytes32& key,
                           std::uint32_t word_position);

// Row `row` of the noise factor of `label`: `len` stream values from stream position row * len,
// each stream byte b mapped to (b & 0x3F) - 32.
std::vector<std::int8_t> noise_row(const aipow::Label& label, const aipow::Bytes32& key, std::uint32_t row,
                                   std::uint32_t len);

// A noise at (row i, common index l) for rank r: E_A[i][p] - E_A[i][q], (p, q) the draw of l.
std::int8_t noise_a_tensor_entry(const aipow::Bytes32& a_key, std::uint32_t i, std::uint32_t l,
                                 std::uint32_t r);
// B noise at (common index l, column j) for rank r: E_B[j][p] - E_B[j][q].
std::int8_t noise_b_tensor_entry(const aipow::Bytes32& b_key, std::uint32_t l, std::uint32_t j,
                                 std::uint32_t r);

// The noise of many entries of one matrix, each factor row and the index pairs computed once.
// Entries equal noise_a_tensor_entry / noise_b_tensor_entry for the same key and rank.
class NoiseSource {
 public:
  // `rows` is the committed dimension (m for A, n for B); the byte matrix is rows x k, row-major
  // for A and column by column for B.
  NoiseSource(const aipow::Label& label, const aipow::Bytes32& key, std::uint32_t rows, std::uint32_t k,
              std::uint32_t rank);

  // The noise of byte offset o of the byte matrix; 0 at or past rows * k.
  std::int8_t at_offset(std::uint64_t o);
  // The k noise bytes of one row (A) or column (B), `row` below the committed dimension.
  void line(std::uint32_t row, std::span<std::int8_t> out);

 private:
  const aipow::Label& label_;
  aipow::Bytes32 key_;
  std::uint32_t rows_, k_, rank_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  std::uint32_t cached_row_ = UINT32_MAX;
  std::vector<std::int8_t> factors_;
};

// The noise of every byte of the listed 1024-byte chunks of the byte matrix, 1024 per chunk in
// list order (zero past the matrix).
std::vector<std::int8_t> opened_chunk_noise(NoiseSource& source, std::span<const std::uint64_t> chunks);

}  // namespace gq::aipow_zk
