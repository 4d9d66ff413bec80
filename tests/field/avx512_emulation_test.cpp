// The AVX-512 emulated program itself: the kernels it runs are the eight-lane ones, the field's
// and its own test-side lane kernels, and the intrinsics the emulation writes out by hand
// (tests/support/avx512_emulation.h, namespace gq::test::avx512_emulated) follow their
// definitions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/vector_kernels.h"
#include "field_test_support.h"
#include "lane_kernels.h"
#include "platform/isa.h"

#if !defined(GQ_AVX512_EMULATED)
#error "the emulated suites are compiled with tests/support/avx512_emulation.h forced first"
#endif

namespace gq::field {
namespace {

using Words = std::array<std::uint64_t, 8>;

__m512i reg(const Words& w) { return _mm512_loadu_si512(w.data()); }
Words words(__m512i v) {
  Words w;
  _mm512_storeu_si512(w.data(), v);
  return w;
}

// The emulated copies of the AVX-512 kernel files, not the library's own, are linked: their
// tables say they run on AVX2, so this processor runs them and every family chooses them. Were
// the library's taken, every kernel test here would pass without an eight-lane kernel running.
template <class T>
void expect_eight_lanes_chosen(const platform::KernelChoice<T>& family) {
  SCOPED_TRACE(std::string(family.family()));
  const T* avx512 = family.find("avx512");
  ASSERT_NE(avx512, nullptr);
  EXPECT_EQ(avx512->isa, platform::Isa::Avx2);
  EXPECT_EQ(family.active().name, "avx512");
  EXPECT_EQ(family.runnable().back(), avx512);
}

TEST(Avx512Emulation, TheProgramRunsTheEightLaneKernels) {
  ASSERT_TRUE(platform::host_supports(platform::Isa::Avx2));
  expect_eight_lanes_chosen(detail::dft_kernels);
  expect_eight_lanes_chosen(detail::matrix_kernels);
  expect_eight_lanes_chosen(detail::vector_kernels);
  expect_eight_lanes_chosen(test::lane_kernels);
  EXPECT_EQ(test::lane_kernels.active().width, 8u);
}

// Pairs of words around the unsigned order's edges and the signed one's (where a signed compare
// would answer otherwise), equal pairs, and random pairs.
std::vector<std::array<Words, 2>> comparison_operands() {
  constexpr std::uint64_t m = ~std::uint64_t{0}, h = std::uint64_t{1} << 63;
  std::vector<std::array<Words, 2>> out = {
      {Words{0, 1, m, h, h - 1, 5, test::P, 0}, Words{1, 0, 0, h - 1, h, 5, test::P + 1, 0}},
      {Words{m, m - 1, h, 0, 1, 2, 3, 4}, Words{m - 1, m, h, m, h, 2, 2, 5}},
  };
  test::EdgeRng rng(0xE5A1);
  for (int i = 0; i < 2000; ++i) {
    std::array<Words, 2> pair;
    for (std::size_t l = 0; l < 8; ++l) {
      pair[0][l] = rng.word();
      pair[1][l] = i % 3 == 0 ? pair[0][l] : rng.word();
    }
    out.push_back(pair);
  }
  return out;
}

TEST(Avx512Emulation, UnsignedComparesSetOneMaskBitPerLane) {
  for (const auto& [a, b] : comparison_operands()) {
    unsigned lt = 0, eq = 0;
    for (unsigned l = 0; l < 8; ++l) {
      lt |= static_cast<unsigned>(a[l] < b[l]) << l;
      eq |= static_cast<unsigned>(a[l] == b[l]) << l;
    }
    ASSERT_EQ(_mm512_cmplt_epu64_mask(reg(a), reg(b)), lt) << testing::PrintToString(a) << testing::PrintToString(b);
    ASSERT_EQ(_mm512_cmpeq_epu64_mask(reg(a), reg(b)), eq) << testing::PrintToString(a) << testing::PrintToString(b);
    for (const unsigned k : {0x00u, 0xFFu, 0xA5u, 0x01u, 0x80u}) {
      const auto mask = static_cast<__mmask8>(k);
      ASSERT_EQ(_mm512_mask_cmplt_epu64_mask(mask, reg(a), reg(b)), lt & k);
      ASSERT_EQ(_mm512_mask_cmpeq_epu64_mask(mask, reg(a), reg(b)), eq & k);
    }
  }
}

// Word i of the result is word i + s of (a : b) with b first; only the low three bits of the
// count matter.
TEST(Avx512Emulation, AlignTakesEightWordsOfTheTwoFromTheCount) {
  const Words a{10, 11, 12, 13, 14, 15, 16, 17}, b{20, 21, 22, 23, 24, 25, 26, 27};
  const Words want[8] = {
      {20, 21, 22, 23, 24, 25, 26, 27}, {21, 22, 23, 24, 25, 26, 27, 10}, {22, 23, 24, 25, 26, 27, 10, 11},
      {23, 24, 25, 26, 27, 10, 11, 12}, {24, 25, 26, 27, 10, 11, 12, 13}, {25, 26, 27, 10, 11, 12, 13, 14},
      {26, 27, 10, 11, 12, 13, 14, 15}, {27, 10, 11, 12, 13, 14, 15, 16}};
  // The count is an immediate operand: one instantiation per count.
  const auto check = [&](auto s) {
    constexpr int count = decltype(s)::value;
    EXPECT_EQ(words(_mm512_alignr_epi64(reg(a), reg(b), count)), want[count % 8]) << "count " << count;
  };
  [&]<int... S>(std::integer_sequence<int, S...>) {
    (check(std::integral_constant<int, S>{}), ...);
  }(std::make_integer_sequence<int, 16>{});
}

// Every mask: the masked load zeroes the other lanes, the masked store leaves their words alone.
TEST(Avx512Emulation, MaskedLoadsAndStoresTouchOnlyTheirLanes) {
  const Words src{1, 2, 3, 4, 5, 6, 7, 8};
  constexpr std::uint64_t untouched = 0xA5A5A5A5A5A5A5A5ULL;
  for (unsigned k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    const auto mask = static_cast<__mmask8>(k);
    const Words loaded = words(_mm512_maskz_loadu_epi64(mask, src.data()));
    Words stored;
    stored.fill(untouched);
    _mm512_mask_storeu_epi64(stored.data(), mask, reg(src));
    for (unsigned l = 0; l < 8; ++l) {
      const bool on = (k >> l) & 1;
      EXPECT_EQ(loaded[l], on ? src[l] : 0) << "lane " << l;
      EXPECT_EQ(stored[l], on ? src[l] : untouched) << "lane " << l;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The emulated operations go unchecked by AddressSanitizer; the loads and stores a kernel makes
// must not: one word past a heap buffer, whole or masked, and a misaligned aligned access, stop
// the program. The masked-off words of a masked access past the end are not touched, as on the
// processor.
TEST(Avx512Emulation, LoadsAndStoresPastABufferAreCaught) {
  std::vector<std::uint64_t> buffer(9, 7);
  std::uint64_t* past = buffer.data() + 2;  // words 2..9: the last one past the end
  EXPECT_DEATH((void)words(_mm512_loadu_si512(past)), "to the right of 72-byte region");
  EXPECT_DEATH(_mm512_storeu_si512(past, reg(Words{})), "to the right of 72-byte region");
  EXPECT_DEATH((void)words(_mm512_maskz_loadu_epi64(0xFF, past)), "to the right of 72-byte region");
  EXPECT_DEATH(_mm512_mask_storeu_epi64(past, 0xFF, reg(Words{})), "to the right of 72-byte region");
  EXPECT_EQ(words(_mm512_maskz_loadu_epi64(0x7F, past))[6], 7u);
  _mm512_mask_storeu_epi64(past, 0x7F, reg(Words{}));
  EXPECT_EQ(buffer[8], 0u);

  alignas(64) std::uint64_t aligned[16] = {};
  EXPECT_EQ(words(_mm512_load_si512(aligned + 8))[0], 0u);
  EXPECT_DEATH((void)words(_mm512_load_si512(aligned + 1)), "");
  EXPECT_DEATH(_mm512_store_si512(aligned + 1, reg(Words{})), "");
}
#endif

}  // namespace
}  // namespace gq::field
