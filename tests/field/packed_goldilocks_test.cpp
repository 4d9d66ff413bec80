#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "field/binomial_extension.h"
#include "field/packed_goldilocks_portable.h"
#include "field_test_support.h"
#include "lane_kernels.h"
#include "support/kernels_under_test.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using test::LaneKernels;

// Every packed type this program compares (through the test-side lane kernels), narrowest first.
std::vector<const LaneKernels*> lane_types() { return gq::test::kernels_under_test(test::lane_kernels); }

// Every lane must hold exactly the word the scalar operation gives.
TEST(PackedGoldilocks, LanesMatchScalarWordForWord) {
  for (const LaneKernels* k : lane_types()) {
    SCOPED_TRACE(std::string(k->name));
    const std::size_t w = k->width;
    EdgeRng rng(0x9ACC0001);
    std::vector<Goldilocks> a(w), b(w), out(7 * w);
    for (int iter = 0; iter < 50000; ++iter) {
      for (std::size_t l = 0; l < w; ++l) {
        a[l] = rng.element();
        b[l] = rng.element();
      }
      k->arithmetic(a.data(), b.data(), out.data());
      for (std::size_t l = 0; l < w; ++l) {
        SCOPED_TRACE(testing::Message() << "a=" << a[l].word() << " b=" << b[l].word());
        ASSERT_EQ(out[l].word(), (a[l] + b[l]).word());
        ASSERT_EQ(out[w + l].word(), (a[l] - b[l]).word());
        ASSERT_EQ(out[2 * w + l].word(), (a[l] * b[l]).word());
        ASSERT_EQ(out[3 * w + l].word(), (-a[l]).word());
        ASSERT_EQ(out[4 * w + l].word(), a[l].square().word());
        ASSERT_EQ(out[5 * w + l].word(), a[l].halve().word());
        ASSERT_EQ(out[6 * w + l].word(), a[l].doubled().word());
      }
    }
  }
}

// The fused x0 y0 + x1 y1: random edge-favouring operands, and the quadruples that reach each
// carry of its 128-bit sum (none; a low carry; a high carry; a low carry that wraps the high word;
// the fold of 2^128 that carries into the high word), in every lane position.
TEST(PackedGoldilocks, SumOfTwoProductsMatchesScalarWordForWord) {
  constexpr std::uint64_t m = ~std::uint64_t{0};
  const std::vector<std::array<std::uint64_t, 4>> edges = {
      {0, 0, 0, 0},         {1, 1, m, 1},     {m, m, m, m},          {m, m, 1, 1},
      {m, 2, m, m - 1},     {1ULL << 63, 2, 1ULL << 63, 2},           {m, 0xFFFFFFFFULL, m, 0x100000001ULL},
      {test::P, test::P, m, m}, {0xFFFFFFFF00000000ULL, m, 0xFFFFFFFFULL, m}};
  for (const LaneKernels* k : lane_types()) {
    SCOPED_TRACE(std::string(k->name));
    const std::size_t w = k->width;
    EdgeRng rng(0x9ACC0003);
    std::array<std::vector<Goldilocks>, 4> ops;
    for (auto& o : ops) o.resize(w);
    std::vector<Goldilocks> got(w);
    for (int iter = 0; iter < 20000 + static_cast<int>(edges.size()); ++iter) {
      for (std::size_t l = 0; l < w; ++l) {
        for (std::size_t o = 0; o < 4; ++o) {
          ops[o][l] =
              iter < static_cast<int>(edges.size()) ? Goldilocks(edges[iter][(o + l) % 4]) : rng.element();
        }
      }
      k->sum_of_two_products(ops[0].data(), ops[1].data(), ops[2].data(), ops[3].data(), got.data());
      for (std::size_t l = 0; l < w; ++l) {
        SCOPED_TRACE(testing::Message() << "case " << iter << " lane " << l);
        ASSERT_EQ(got[l].word(), sum_of_two_products(ops[0][l], ops[1][l], ops[2][l], ops[3][l]).word());
      }
    }
  }
}

TEST(PackedGoldilocks, BroadcastLoadStoreAndEquality) {
  for (const LaneKernels* k : lane_types()) {
    SCOPED_TRACE(std::string(k->name));
    const std::size_t w = k->width;
    std::vector<Goldilocks> src(w + 2);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = Goldilocks(i + 1);
    // Unaligned load from the second element.
    std::vector<Goldilocks> out(w + 1), lanes(w);
    k->load_store(src.data() + 1, out.data() + 1, lanes.data());
    for (std::size_t l = 0; l < w; ++l) {
      EXPECT_EQ(out[l + 1], src[l + 1]);
      EXPECT_EQ(lanes[l], src[l + 1]);
    }
    EXPECT_EQ(out[0], Goldilocks(0));
    k->broadcast(Goldilocks(9), lanes.data());
    for (std::size_t l = 0; l < w; ++l) EXPECT_EQ(lanes[l], Goldilocks(9));
    // Equality is canonical and needs every lane: a difference in any one lane breaks it.
    const std::vector<Goldilocks> twos(w, Goldilocks(2)), twos_above_p(w, Goldilocks(test::P + 2));
    EXPECT_TRUE(k->equal(twos_above_p.data(), twos.data()));
    for (std::size_t l = 0; l < w; ++l) {
      std::vector<Goldilocks> one_off = twos;
      one_off[l] = Goldilocks(3);
      EXPECT_FALSE(k->equal(one_off.data(), twos.data())) << "lane " << l;
    }
    const std::vector<Goldilocks> p_words(w, Goldilocks(test::P));
    EXPECT_TRUE(k->equal_zero(p_words.data()));
    EXPECT_FALSE(k->equal_zero(twos.data()));
  }
}

// Every build carries the three lane types; the processor decides which run.
TEST(PackedGoldilocks, EveryLaneTypeIsCompiled) {
  std::vector<std::string> names;
  std::vector<std::size_t> widths;
  for (const LaneKernels* k : test::lane_kernels.compiled()) {
    names.emplace_back(k->name);
    widths.push_back(k->width);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"portable", "avx2", "avx512"}));
  EXPECT_EQ(widths, (std::vector<std::size_t>{4, 4, 8}));
  EXPECT_EQ(PackedGoldilocksPortable::WIDTH, 4u);
}

TEST(PackedBinomialExtension, LanesAgreeWithScalarExtension) {
  for (const LaneKernels* k : lane_types()) {
    SCOPED_TRACE(std::string(k->name));
    const std::size_t w = k->width;
    EdgeRng rng(0x9ACC0002);
    std::vector<BinomialExtension> a(w), b(w), out(7 * w);
    std::vector<Goldilocks> s(w);
    for (int iter = 0; iter < 10000; ++iter) {
      for (std::size_t l = 0; l < w; ++l) {
        a[l] = rng.ext();
        b[l] = rng.ext();
      }
      for (std::size_t l = 0; l < w; ++l) s[l] = l % 2 == 0 ? a[l].c0 : b[l].c1;
      k->extension(a.data(), b.data(), s.data(), out.data());
      for (std::size_t l = 0; l < w; ++l) {
        const BinomialExtension prod = out[l], sq = out[w + l], sum = out[2 * w + l], diff = out[3 * w + l];
        const BinomialExtension scaled = out[4 * w + l], cube = out[5 * w + l], bx = out[6 * w + l];
        // Products and squares are the scalar words, not only the scalar values.
        const BinomialExtension p = a[l] * b[l], q = a[l].square();
        ASSERT_EQ(prod.c0.word(), p.c0.word());
        ASSERT_EQ(prod.c1.word(), p.c1.word());
        ASSERT_EQ(sq.c0.word(), q.c0.word());
        ASSERT_EQ(sq.c1.word(), q.c1.word());
        ASSERT_EQ(sum, a[l] + b[l]);
        ASSERT_EQ(diff, a[l] - b[l]);
        ASSERT_EQ(scaled, a[l] * s[l]);
        ASSERT_EQ(cube, a[l] * a[l] * a[l]);
        // A broadcast scalar extension value acts on every lane.
        ASSERT_EQ(bx, b[0] * a[l]);
      }
    }
  }
}

}  // namespace
}  // namespace gq::field
