// Every chip against every builder: the same constraints, in the same order, with the same values,
// and a pinned digest of the symbolic shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "aipow_zk/chips/blake3_chip.h"
#include "aipow_zk/chips/fold_chip.h"
#include "aipow_zk/chips/jackpot_chip.h"
#include "aipow_zk/chips/stripe_xor_chip.h"
#include "aipow_zk/chips/tile_accum_chip.h"
#include "aipow_zk/chips/tile_reduce_chip.h"
#include "aipow_zk/chips_test_support.h"

namespace gq::aipow_zk::chips::test {
namespace {

// The pinned shape of each chip (found by its constraint count, which differs from chip to
// chip): highest degree (is_transition counts 0) and the digest of every
// constraint's degree and pre-order rendering. A change here changes the constraint system that
// proofs and the recursive verifier are built on.
struct Pinned {
  std::size_t count;
  std::size_t max_degree;
  const char* digest;
};
constexpr Pinned pinned_shapes[] = {
    {Blake3Chip::num_constraints, 5, "399eb1503e88a354e5f3ab0b80220615a8750c6079852c0c92ad212516a16253"},
    {JackpotChip::num_constraints, 4, "e9b3190734f368504715fb7db67fa6f40054b035a9065984b006f5a436e9ee78"},
    {FoldChip::num_constraints, 2, "f5b35cc8fc6aada970d606a3950bcc5340515b7b92bdfc6d64e1f93d8a70d5a0"},
    {StripeXorChip::num_constraints, 3, "951d34214261e8f901adfcc27a4aafdc112a2202053d4fa09f7e9e92e4b5f4e4"},
    {TileAccumChip::num_constraints, 3, "7f2e978744c919d4c341e75d1db89da90060731b27b88b3b9dd39002a1cbaeaa"},
    {TileReduceChip::num_constraints, 3, "8c2cdf1cee51f440969365fee25c5be062af6a94366075deeee6b7c4a57805f5"},
};

template <class Chip>
class ChipBuilders : public testing::Test {};
using Chips = testing::Types<Blake3Chip, JackpotChip, FoldChip, StripeXorChip, TileAccumChip, TileReduceChip>;
TYPED_TEST_SUITE(ChipBuilders, Chips);

TYPED_TEST(ChipBuilders, SymbolicShapeIsPinned) {
  const Fingerprint f = fingerprint<TypeParam>();
  const auto pinned = *std::find_if(std::begin(pinned_shapes), std::end(pinned_shapes),
                                    [](const Pinned& p) { return p.count == TypeParam::num_constraints; });
  EXPECT_EQ(f.count, pinned.count);
  EXPECT_EQ(f.max_degree, pinned.max_degree);
  EXPECT_EQ(f.digest, pinned.digest);
}

TYPED_TEST(ChipBuilders, AllBuildersAgreeOnRandomRows) {
  // Random cells make nearly every constraint non-zero, so a term missing or misplaced in one
  // builder shows. Rows 0 (first), 1, 2 and 3 (last) cover the three selectors.
  const MiniTrace t = random_trace(4, 0xC41B5 + TypeParam::num_constraints);
  const BinomialExtension alpha(Goldilocks(0x1234567), Goldilocks(0x89ABCDE));
  const std::size_t rows[] = {0, 1, 2, 3};
  const auto kernels = eval_kernels<TypeParam>(t, rows);
  ASSERT_FALSE(kernels.empty());
  for (std::size_t r = 0; r < t.height; ++r) {
    SCOPED_TRACE(r);
    const std::vector<Goldilocks> scalar = eval_scalar<TypeParam>(t, r);
    const std::vector<Goldilocks> symbolic = eval_symbolic<TypeParam>(t, r);
    ASSERT_EQ(scalar.size(), TypeParam::num_constraints);
    ASSERT_EQ(symbolic.size(), TypeParam::num_constraints);
    BinomialExtension horner = BinomialExtension::zero();
    std::size_t nonzero_count = 0;
    for (std::size_t i = 0; i < scalar.size(); ++i) {
      ASSERT_EQ(scalar[i], symbolic[i]) << "constraint " << i;
      for (std::size_t k = 0; k < kernels.size(); ++k) {
        for (std::size_t p = r; p < kernels[k].size(); p += t.height)
          ASSERT_EQ(scalar[i], kernels[k][p].base.at(i)) << "kernel " << k << ", point " << p << ", constraint " << i;
      }
      horner = horner * alpha + BinomialExtension(scalar[i]);
      nonzero_count += scalar[i].is_zero() ? 0 : 1;
    }
    EXPECT_EQ(eval_verifier<TypeParam>(t, r, alpha), horner);
    // Inside the trace all but the first-row constraints are live.
    if (r == 1 || r == 2) {
      EXPECT_GT(nonzero_count, scalar.size() / 2);
    }
  }
}

// The narrowest window each chip may be evaluated on: one past the highest column it reads.
struct Width {
  std::size_t count;
  std::size_t local;
};
constexpr Width min_widths[] = {
    {Blake3Chip::num_constraints, 1531},    {JackpotChip::num_constraints, 1579},
    {FoldChip::num_constraints, 1909},      {StripeXorChip::num_constraints, 1918},
    {TileAccumChip::num_constraints, 2244}, {TileReduceChip::num_constraints, 2476},
};

template <class Chip>
void eval_on_width(std::size_t width) {
  const std::vector<Goldilocks> main(2 * width), pre(2 * program_width), pub(public_values_count);
  air::ProverFolderInputs<Goldilocks> in;
  in.main_view = main;
  in.main_width = width;
  in.preprocessed_view = pre;
  in.preprocessed_width = program_width;
  in.public_values = pub;
  std::vector<Goldilocks> base(Chip::num_constraints);
  air::ProverFolder<Goldilocks> folder(in, base, {});
  Chip::eval(folder);
}

TYPED_TEST(ChipBuilders, NarrowRowsStop) {
  const std::size_t local = std::find_if(std::begin(min_widths), std::end(min_widths), [](const Width& w) {
                              return w.count == TypeParam::num_constraints;
                            })->local;
  EXPECT_DEATH(eval_on_width<TypeParam>(local - 1),
               fmt::format("main column {} outside a local row of {} columns", local - 1, local - 1));
  // Every chip also evaluates on a row exactly as wide as it reads (a narrower composite layout
  // would not exist, but the check must not ask for more than the chip reads).
  eval_on_width<TypeParam>(local);
}

TYPED_TEST(ChipBuilders, AllZeroRowsSatisfyEveryConstraint) {
  const MiniTrace t(3);
  EXPECT_EQ(first_failure<TypeParam>(t), "");
}

}  // namespace
}  // namespace gq::aipow_zk::chips::test
