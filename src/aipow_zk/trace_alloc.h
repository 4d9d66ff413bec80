#pragma once
// The composite trace: its birth and the cells every row carries from the start.
//
// The trace is a row-major matrix of composite_width Goldilocks columns and a power-of-two height
// of at least min_trace_height rows. Value encoding of all trace writers: a signed integer x is
// stored as its field image (x, or p + x when x < 0), a 32-bit word as its unsigned value, a bit
// cell as 0 or 1 (bits of a word least significant first), a count as the field element equal to
// it.

#include <cstdint>
#include <span>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::aipow_zk {

using Trace = field::RowMajorMatrix<field::Goldilocks>;

// A zero trace of `height` rows whose range-table columns and row index are filled on every row
// i: c0 = min(i, 255), c2 = min(i, 8191), c4 = min(i, 128) - 64, c6 = min(i, 255) - 128,
// c8 = 256 s + (s mod 256) with s = min(i, 255) - 128, c9 = [i >= 128], c273 = i. Stops with
// "trace length must be a power of 2" or "trace length {} below MIN_STARK_LEN = {}".
Trace alloc_composite_trace(std::uint64_t height);

// Cell writers in that encoding: 32-bit words from column `col` on, one per cell; the 32 bits of
// a word, least significant first; signed integers as their field images.
void write_words(std::span<field::Goldilocks> row, std::size_t col, std::span<const std::uint32_t> words);
void write_bits(std::span<field::Goldilocks> row, std::size_t col, std::uint32_t word);
void write_signed(std::span<field::Goldilocks> row, std::size_t col, std::span<const std::int32_t> values);

}  // namespace gq::aipow_zk
