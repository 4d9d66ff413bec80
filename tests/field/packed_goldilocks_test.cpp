#include "field/packed_goldilocks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "field/binomial_extension.h"
#include "field/field.h"
#include "field_test_support.h"

namespace gq::field {
namespace {

using test::EdgeRng;

template <class Packed>
class PackedGoldilocksTest : public testing::Test {};

TYPED_TEST_SUITE(PackedGoldilocksTest, test::PackedTypes);

// Every lane must hold exactly the word the scalar operation gives.
TYPED_TEST(PackedGoldilocksTest, LanesMatchScalarWordForWord) {
  using P = TypeParam;
  constexpr std::size_t w = P::WIDTH;
  EdgeRng rng(0x9ACC0001);
  for (int iter = 0; iter < 50000; ++iter) {
    std::array<Goldilocks, w> a, b;
    for (std::size_t l = 0; l < w; ++l) {
      a[l] = rng.element();
      b[l] = rng.element();
    }
    const P x = P::from_lanes(a), y = P::from_lanes(b);
    const auto sum = (x + y).to_lanes(), diff = (x - y).to_lanes(), prod = (x * y).to_lanes();
    const auto neg = (-x).to_lanes(), sq = x.square().to_lanes(), half = x.halve().to_lanes();
    const auto dbl = x.doubled().to_lanes();
    for (std::size_t l = 0; l < w; ++l) {
      SCOPED_TRACE(testing::Message() << "a=" << a[l].word() << " b=" << b[l].word());
      ASSERT_EQ(sum[l].word(), (a[l] + b[l]).word());
      ASSERT_EQ(diff[l].word(), (a[l] - b[l]).word());
      ASSERT_EQ(prod[l].word(), (a[l] * b[l]).word());
      ASSERT_EQ(neg[l].word(), (-a[l]).word());
      ASSERT_EQ(sq[l].word(), a[l].square().word());
      ASSERT_EQ(half[l].word(), a[l].halve().word());
      ASSERT_EQ(dbl[l].word(), a[l].doubled().word());
    }
  }
}

// The fused x0 y0 + x1 y1: random edge-favouring operands, and the quadruples that reach each
// carry of its 128-bit sum (none; a low carry; a high carry; a low carry that wraps the high word;
// the fold of 2^128 that carries into the high word), in every lane position.
TYPED_TEST(PackedGoldilocksTest, SumOfTwoProductsMatchesScalarWordForWord) {
  using P = TypeParam;
  constexpr std::size_t w = P::WIDTH;
  constexpr std::uint64_t m = ~std::uint64_t{0};
  const std::vector<std::array<std::uint64_t, 4>> edges = {
      {0, 0, 0, 0},         {1, 1, m, 1},     {m, m, m, m},          {m, m, 1, 1},
      {m, 2, m, m - 1},     {1ULL << 63, 2, 1ULL << 63, 2},           {m, 0xFFFFFFFFULL, m, 0x100000001ULL},
      {test::P, test::P, m, m}, {0xFFFFFFFF00000000ULL, m, 0xFFFFFFFFULL, m}};
  EdgeRng rng(0x9ACC0003);
  for (int iter = 0; iter < 20000 + static_cast<int>(edges.size()); ++iter) {
    std::array<std::array<Goldilocks, w>, 4> ops;
    for (std::size_t l = 0; l < w; ++l) {
      for (std::size_t o = 0; o < 4; ++o) {
        ops[o][l] = iter < static_cast<int>(edges.size()) ? Goldilocks(edges[iter][(o + l) % 4]) : rng.element();
      }
    }
    const auto got = P::sum_of_two_products(P::from_lanes(ops[0]), P::from_lanes(ops[1]), P::from_lanes(ops[2]),
                                            P::from_lanes(ops[3]))
                         .to_lanes();
    for (std::size_t l = 0; l < w; ++l) {
      SCOPED_TRACE(testing::Message() << "case " << iter << " lane " << l);
      ASSERT_EQ(got[l].word(), sum_of_two_products(ops[0][l], ops[1][l], ops[2][l], ops[3][l]).word());
    }
  }
}

TYPED_TEST(PackedGoldilocksTest, BroadcastLoadStoreAndEquality) {
  using P = TypeParam;
  constexpr std::size_t w = P::WIDTH;
  std::array<Goldilocks, w + 2> src;
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = Goldilocks(i + 1);
  // Unaligned load from the second element.
  const P v = P::load(src.data() + 1);
  std::array<Goldilocks, w + 1> out{};
  v.store(out.data() + 1);
  for (std::size_t l = 0; l < w; ++l) {
    EXPECT_EQ(out[l + 1], src[l + 1]);
    EXPECT_EQ(v.lane(l), src[l + 1]);
  }
  EXPECT_EQ(out[0], Goldilocks(0));
  const P b(Goldilocks(9));
  for (std::size_t l = 0; l < w; ++l) EXPECT_EQ(b.lane(l), Goldilocks(9));
  // Equality is canonical and needs every lane: a difference in any one lane breaks it.
  EXPECT_TRUE(P(Goldilocks(test::P + 2)) == P(Goldilocks(2)));
  for (std::size_t l = 0; l < w; ++l) {
    std::array<Goldilocks, w> lanes;
    lanes.fill(Goldilocks(2));
    lanes[l] = Goldilocks(3);
    EXPECT_FALSE(P::from_lanes(lanes) == P(Goldilocks(2))) << "lane " << l;
  }
  EXPECT_TRUE(P::zero() == P(Goldilocks(test::P)));
}

TEST(PackedGoldilocks, BuildChoosesVectorKernelOnAvx2) {
#if defined(__AVX2__)
  EXPECT_TRUE(packed_goldilocks_is_avx2);
  EXPECT_TRUE((std::is_same_v<PackedGoldilocks, PackedGoldilocksAvx2>));
#else
  EXPECT_FALSE(packed_goldilocks_is_avx2);
#endif
#if defined(GQ_FIELD_AVX512)
  EXPECT_TRUE((std::is_same_v<PackedGoldilocksWidest, PackedGoldilocksAvx512>));
#else
  EXPECT_TRUE((std::is_same_v<PackedGoldilocksWidest, PackedGoldilocks>));
#endif
  EXPECT_EQ(packed_width<Goldilocks>, 4u);
  EXPECT_EQ(packed_width<BinomialExtension>, 4u);
}

TEST(PackedBinomialExtension, LanesAgreeWithScalarExtension) {
  EdgeRng rng(0x9ACC0002);
  for (int iter = 0; iter < 10000; ++iter) {
    std::array<BinomialExtension, 4> a, b;
    for (std::size_t l = 0; l < 4; ++l) {
      a[l] = rng.ext();
      b[l] = rng.ext();
    }
    auto pack = [](const std::array<BinomialExtension, 4>& v) {
      return PackedBinomialExtension(PackedGoldilocks::from_lanes({v[0].c0, v[1].c0, v[2].c0, v[3].c0}),
                                     PackedGoldilocks::from_lanes({v[0].c1, v[1].c1, v[2].c1, v[3].c1}));
    };
    const PackedBinomialExtension x = pack(a), y = pack(b);
    const PackedGoldilocks s = PackedGoldilocks::from_lanes({a[0].c0, a[1].c1, b[2].c0, b[3].c1});
    const PackedBinomialExtension prod = x * y, sq = x.square(), sum = x + y, diff = x - y, scaled = x * s;
    const PackedBinomialExtension cube = x.exp_u64(3);
    for (std::size_t l = 0; l < 4; ++l) {
      auto lane = [l](const PackedBinomialExtension& v) { return BinomialExtension(v.c0.lane(l), v.c1.lane(l)); };
      // Products and squares are the scalar words, not only the scalar values.
      const BinomialExtension p = a[l] * b[l], q = a[l].square();
      ASSERT_EQ(prod.c0.lane(l).word(), p.c0.word());
      ASSERT_EQ(prod.c1.lane(l).word(), p.c1.word());
      ASSERT_EQ(sq.c0.lane(l).word(), q.c0.word());
      ASSERT_EQ(sq.c1.lane(l).word(), q.c1.word());
      ASSERT_EQ(lane(prod), a[l] * b[l]);
      ASSERT_EQ(lane(sq), a[l].square());
      ASSERT_EQ(lane(sum), a[l] + b[l]);
      ASSERT_EQ(lane(diff), a[l] - b[l]);
      ASSERT_EQ(lane(scaled), a[l] * s.lane(l));
      ASSERT_EQ(lane(cube), a[l] * a[l] * a[l]);
    }
    // A broadcast scalar extension value acts on every lane.
    const PackedBinomialExtension bx = PackedBinomialExtension(b[0]) * x;
    for (std::size_t l = 0; l < 4; ++l) ASSERT_EQ(BinomialExtension(bx.c0.lane(l), bx.c1.lane(l)), b[0] * a[l]);
  }
}

}  // namespace
}  // namespace gq::field
