// The table set-up of public inputs that share their witness with a constant: a verifier circuit
// connects a public input to a constant whenever it requires a public value to equal one (a lone
// lookup sum to zero, for instance), and the constant's class keeps the constant's slot. And bus
// indices that do not fit the tables' 32-bit index columns, refused rather than truncated.

#include <gtest/gtest.h>

#include "circuit/preprocessing.h"
#include "circuit_prover/tip5_table.h"
#include "table_circuits.h"

namespace gq::circuit_prover {
namespace {

using platform::ProverProfile;
using test::ext;

// Public input 1 is required to be 0 and public input 2 to be 7 + 3X; input 3 is read twice.
test::CircuitCase constant_public_circuit(ProverProfile profile) {
  circuit::CircuitBuilder b = test::table_builder(profile);
  const auto pub = b.alloc_public_inputs(5);
  b.connect(pub[1], b.add_const(ext(0)));
  b.connect(pub[2], b.add_const(ext(7, 3)));
  const circuit::ExprId s = b.add(pub[0], pub[3]);
  b.connect(b.mul(s, pub[2]), pub[4]);
  const circuit::ExprId t = b.add(pub[1], pub[3]);
  b.connect(b.add(t, pub[3]), b.add(pub[3], pub[3]));
  const test::ExtField x = ext(5, 1), y = ext(11, 4);
  return {"constant public", test::build(std::move(b)), {x, ext(0), ext(7, 3), y, (x + y) * ext(7, 3)}, {}, {}};
}

TEST(TableSetupTest, PublicInputsThatAreConstantsHaveOneCreator) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const test::CircuitCase c = constant_public_circuit(profile);
    auto setup = get_airs_and_degrees(c.circuit, test::l1_packing(), circuit_table_plugins(1));
    ASSERT_TRUE(setup.has_value());
    // Entries [reads, bus index] per public input: the constants' witnesses send nothing.
    const auto& entries = setup->primitive_values[1];
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[2], field::Goldilocks(0));
    EXPECT_EQ(entries[4], field::Goldilocks(0));
    EXPECT_NE(entries[6], field::Goldilocks(0));

    const stark::Tip5TablesConfig config = stark::tip5_tables_config();
    const auto proved = test::prove_circuit(config, c, test::l1_packing());
    ASSERT_NE(proved.data, nullptr);
    EXPECT_EQ(proved.imbalance, std::nullopt);
    EXPECT_EQ(test::verify(config, proved.instances, proved.proof->proof, proved.data->common), "ok");
  }
}

TEST(TableSetupTest, Tip5BusIndicesBeyond32BitsAreRefused) {
  const circuit::Circuit none;
  const Tip5Preprocessor pre;
  const std::string tip5_op = circuit::tip5_op_type(circuit::Tip5Config::goldilocks_w16_r5());
  for (const std::size_t position : {16, 31, 32, 47, 65}) {
    SCOPED_TRACE(position);
    circuit::TablePreprocessing data;
    std::vector<test::ExtField> group(tip5_npo_group_size, ext(0));
    group[position] = ext(std::uint64_t{1} << 32);  // the bus index of witness 2^31
    data.npo_values[tip5_op] = group;
    const auto refused = pre.preprocess(none, data);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, circuit::CircuitError::Kind::InvalidPreprocessedValues);
    group[position] = ext(UINT32_MAX);  // the largest index that fits
    data.npo_values[tip5_op] = group;
    EXPECT_TRUE(pre.preprocess(none, data).has_value());
  }
}

}  // namespace
}  // namespace gq::circuit_prover
