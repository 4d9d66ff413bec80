// The 4-to-1 Merkle verification: its refusal of Tip5, its level schedules and the operations
// it adds, on a Poseidon2 configuration whose width holds four digests (KoalaBear, width 32).
// No executor of that permutation exists in this system, so only the built circuit is checked.

#include <gtest/gtest.h>

#include <memory>

#include "circuit/ops/context.h"
#include "circuit/ops/tip5_perm.h"
#include "recursion/mmcs_four_to_one.h"

namespace gq::recursion {
namespace {

using BE = circuit::CircuitBuilderError;

// Width 32 is four times the digest length of 8 that the caps below use, which is the relation the
// 4-to-1 check demands of a configuration.
const circuit::Poseidon2PermConfig wide{1, 32, circuit::PermField::KoalaBear};

// The builder must know the operation's key before any call adds that permutation. The key is
// assembled from the configuration's own name, so it follows a change to the constant above. An
// empty config is enough for building, and nothing made with this builder is run.
CircuitBuilder wide_builder() {
  CircuitBuilder b;
  b.register_op_config(fmt::format("poseidon2_perm/{}", circuit::poseidon2_config_by_name(wide)),
                       std::make_shared<circuit::EmptyOpConfig>());
  return b;
}

// Tip5 has width 16 and capacity 6, and 4 * 6 = 24 is not 16. The predicate and the plan builder
// must agree on this, so both are asked, and the message has to name both numbers.
TEST(FourToOneMmcs, Tip5IsNotAFourToOneConfiguration) {
  const PermOpConfig tip5 = circuit::Tip5Config::goldilocks_w16_r5();
  EXPECT_FALSE(circuit::supports_four_to_one_mmcs(tip5));
  CircuitBuilder b;
  circuit::enable_tip5_perm(b);
  // The cap entry has the 6 elements of Tip5's capacity and the 4 bits address all 16 rows, so the
  // configuration is left as the reason for refusal.
  const std::vector<std::vector<ExprId>> cap{b.alloc_public_inputs(6)};
  const field::Dimensions dims{1, 16};
  auto plan = check_mmcs_dimensions_circuit(b, tip5, cap, std::span(&dims, 1), b.alloc_private_inputs(4));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(circuit::error_message(plan.error()),
            "Poseidon2 config mismatch: expected width_ext == 4 * capacity_ext for 4-to-1 MMCS, got width_ext = 16, "
            "capacity_ext = 6");
}

// Heights 1000 and 1024 both round up to 1024, yet they differ, so the batch is refused. Two
// matrices of exactly 1024 rows pass, even with different widths, and an empty batch has an error
// of its own.
TEST(FourToOneMmcs, HeightsRoundingToOnePowerMustBeEqual) {
  CircuitBuilder b = wide_builder();
  const std::vector<std::vector<ExprId>> cap{b.alloc_public_inputs(8)};
  const auto bits = b.alloc_private_inputs(10);
  const std::vector<field::Dimensions> bad{{1, 1000}, {1, 1024}};
  auto plan = check_mmcs_dimensions_circuit(b, wide, cap, bad, bits);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), BE::config_mismatch(BE::Kind::Poseidon2ConfigMismatch,
                                             "matrix heights that round up to the same power of two must be equal",
                                             "incompatible matrix heights"));
  const std::vector<field::Dimensions> good{{1, 1024}, {2, 1024}};
  auto ok = check_mmcs_dimensions_circuit(b, wide, cap, good, bits);
  ASSERT_TRUE(ok.has_value());
  // The leaf group holds positions in the dimension list, not heights: both matrices have 1024
  // rows, so 0 and 1 enter at the leaves together.
  EXPECT_EQ(ok->leaf_group, (std::vector<std::size_t>{0, 1}));
  const std::vector<field::Dimensions> none;
  EXPECT_EQ(check_mmcs_dimensions_circuit(b, wide, cap, none, bits).error(),
            BE::config_mismatch(BE::Kind::Poseidon2ConfigMismatch, "at least one non-empty matrix", "empty batch"));
}

// 64 leaves shrink by fours as 64, 16, 4, 1, which is three levels. 32 leaves shrink as 32, 8, 2,
// 1 and also give three levels of arity 4, with no switch to arity 2 at the end.
TEST(FourToOneMmcs, LevelSchedules) {
  const std::vector<FourToOneLevel> three_fours{{4, {}}, {4, {}}, {4, {}}};
  const std::vector<field::Dimensions> tall{{1, 64}};
  EXPECT_EQ(four_to_one_level_schedule(tall, 64, 1), three_fours);
  const std::vector<field::Dimensions> shorter{{1, 32}};
  EXPECT_EQ(four_to_one_level_schedule(shorter, 32, 1), three_fours);
  // A matrix of padded height 32 beside one of 64 forces arity 2 first and is injected there.
  const std::vector<field::Dimensions> mixed{{1, 64}, {3, 32}};
  const auto schedule = four_to_one_level_schedule(mixed, 64, 1);
  ASSERT_FALSE(schedule.empty());
  // After one halving the layer has 32 nodes, where matrix 1 joins. An arity of 4 would go from 64
  // straight to 16 and skip that layer.
  EXPECT_EQ(schedule[0], (FourToOneLevel{2, {1}}));
}

// A height of 64 takes 6 index bits, two for each of three arity-4 levels. Each level needs the
// three digests beside the current one, hence 3 * 3 = 9 listed ids.
TEST(FourToOneMmcs, PathOfThreeArityFourLevelsListsNineSiblings) {
  CircuitBuilder b = wide_builder();
  const std::vector<std::vector<ExprId>> cap{b.alloc_public_inputs(8)};
  const auto bits = b.alloc_private_inputs(6);
  const field::Dimensions dims{4, 64};
  const std::vector<std::vector<ExprId>> rows{b.alloc_private_inputs(4)};
  auto ids = verify_mmcs_batch_circuit(b, wide, cap, std::span(&dims, 1), bits, rows);
  ASSERT_TRUE(ids.has_value()) << circuit::error_message(ids.error());
  ASSERT_EQ(ids->size(), 9u);
  // One operation absorbs all three siblings of its level, so its id is listed three times in a
  // row: positions 0 to 2 belong to the first level, 3 to 5 to the second, 6 to 8 to the third.
  for (std::size_t level = 0; level < 3; ++level) {
    EXPECT_EQ((*ids)[3 * level], (*ids)[3 * level + 1]);
    EXPECT_EQ((*ids)[3 * level], (*ids)[3 * level + 2]);
  }
  // The leaf (4 values, one absorption) is one Merkle-mode operation; three path steps follow.
  EXPECT_EQ(b.pending_ops().size(), 4u);
}

TEST(FourToOneMmcs, InjectedDigestOfTheWrongLength) {
  CircuitBuilder b = wide_builder();
  const ExprId zero{0};
  // Seven elements are one short of the digest length of 8. The call must report the length it got
  // instead of filling up the missing lane.
  const auto digest = b.alloc_private_inputs(7);
  auto op = compress_four_to_one_circuit(b, wide, zero, zero, 2, std::span<const ExprId>(digest), false, zero);
  ASSERT_FALSE(op.has_value());
  EXPECT_EQ(op.error(), BE::config_mismatch(BE::Kind::Poseidon2ConfigMismatch, "injected digest len == capacity_ext (8)",
                                           "injected digest len = 7"));
}

}  // namespace
}  // namespace gq::recursion
