/*
 * Fills the cells that show matrix bytes, their noise and their sums. write_input_lanes writes the
 * single values and uses the two packing helpers for the grouped ones.
 */
#include "aipow_zk/trace_input.h"

#include "aipow_zk/composite_layout.h"
#include "platform/check.h"

namespace gq::aipow_zk {

using field::Goldilocks;

std::int64_t pack_noise_129(std::span<const std::int8_t> eight) {
  GQ_CHECK(eight.size() == 8, "base-129 noise packs eight values");
  std::int64_t acc = 0, weight = 1;
  // Digits keep their sign, so the total may be negative: 1, -2 and six zeros pack to 1 - 2 * 129
  // = -257.
  for (std::size_t t = 0; t < 8; ++t, weight *= 129) acc += std::int64_t{eight[t]} * weight;
  return acc;
}

std::int64_t signed_word_le(std::span<const std::int8_t> x4) {
  GQ_CHECK(x4.size() == 4, "a word packs four bytes");
  std::int64_t word = 0, weight = 1;
  // Negative digits borrow from higher ones: -1, 1, 0, 0 give -1 + 256 = 255.
  for (std::size_t t = 0; t < 4; ++t, weight *= 256) word += std::int64_t{x4[t]} * weight;
  return word;
}

void write_input_lanes(std::span<Goldilocks> row, std::span<const std::int8_t> x,
                       std::span<const std::int8_t> e) {
  GQ_CHECK(x.size() == e.size() && x.size() % 8 == 0 && x.size() <= 64,
           "input lanes come in groups of eight");
  for (std::size_t j = 0; j < x.size(); ++j) {
    row[col::input_lanes + j] = Goldilocks::from_i64(x[j]);
    // The cast through uint8_t makes the unsigned twin, so x = -1 is stored here as 255, while the
    // signed lane holds the field image of -1.
    row[col::u8_lanes + j] = Goldilocks(std::uint64_t{static_cast<std::uint8_t>(x[j])});
    row[col::noise_lanes + j] = Goldilocks::from_i64(e[j]);
  }
  for (std::size_t g = 0; g < x.size() / 8; ++g)
    row[col::program_noise + g] = Goldilocks::from_i64(pack_noise_129(e.subspan(8 * g, 8)));
  for (std::size_t q = 0; q < x.size() / 4; ++q)
    // The digits x + e are summed as integers: the word of x plus the word of e.
    row[col::noised_words + q] =
        Goldilocks::from_i64(signed_word_le(x.subspan(4 * q, 4)) + signed_word_le(e.subspan(4 * q, 4)));
}

}  // namespace gq::aipow_zk
