// The table AIRs under the batch STARK: a batch of every table kind whose bus contributions are
// all zero (so it balances without a circuit run) is proved and verified in both circuit-table
// configurations, and a changed cell of each table is rejected.

#include <gtest/gtest.h>

#include "alu_program.h"
#include "circuit_air/circuit_table_air.h"
#include "circuit_air/circuit_table_batch.h"
#include "circuit_air/recompose_air.h"
#include "circuit_air/tip5_circuit_air.h"
#include "circuit_air/tip5_columns.h"
#include "circuit_air/tip5_trace.h"
#include "field/log2.h"
#include "stark/batch_stark_configs.h"
#include "stark/prover.h"
#include "stark/verifier.h"
#include "table_test_support.h"

namespace gq::circuit_air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::Matrix;

// Builds one batch of five tables and runs it through the prover and the verifier. The vectors are
// parallel: entry i of each belongs to table i, so a table adds to all three, with an empty list
// if it has no public values. The order is CONST, PUBLIC, ALU, Tip5, Recompose, and the rejection
// cases name tables by that position. The outcome comes back as text, which the tests compare
// exactly. To tamper, a test copies the honest batch and changes one trace cell, leaving the AIRs
// and public values alone.
struct Batch {
  std::vector<CircuitTableAir> airs;
  std::vector<Matrix> traces;
  std::vector<std::vector<Goldilocks>> public_values;
};

Batch zero_bus_batch() {
  Batch b;
  // FRI needs every committed extension above the final polynomial times the blowup: 8 rows.
  const std::uint64_t min_height = 8;
  // CONST: two constants with read count 0.
  std::vector<BinomialExtension> constants = {BinomialExtension(Goldilocks(5), Goldilocks(0)),
                                              BinomialExtension(Goldilocks(9), Goldilocks(1))};
  // Each row of four is the multiplicity, the index and two limbs: 0, 2, (5, 0), then 0, 4, (9,
  // 1). The limbs repeat the constants above.
  b.airs.emplace_back(ConstAir({Goldilocks(0), Goldilocks(2), Goldilocks(5), Goldilocks(0), Goldilocks(0),
                                Goldilocks(4), Goldilocks(9), Goldilocks(1)},
                               2, min_height));
  b.traces.push_back(ConstAir::build_trace(constants, 2, min_height));
  b.public_values.emplace_back();
  // PUBLIC: three inputs in two lanes, the first two bound.
  std::vector<BinomialExtension> publics = {BinomialExtension(Goldilocks(1), Goldilocks(2)),
                                            BinomialExtension(Goldilocks(3), Goldilocks(4)),
                                            BinomialExtension(Goldilocks(5), Goldilocks(6))};
  WitnessSendAir pub(std::vector<Goldilocks>(6, Goldilocks::zero()), 3, 2, min_height);
  pub.with_binding_lanes(2);
  b.airs.emplace_back(pub);
  b.traces.push_back(WitnessSendAir::build_trace(publics, 3, 2, min_height));
  // Only row 0 is bound. Its two lanes hold (1, 2) and (3, 4); the third input sits on row 1 and
  // has no public value.
  b.public_values.push_back({Goldilocks(1), Goldilocks(2), Goldilocks(3), Goldilocks(4)});
  // ALU: an honest program with packed runs, every multiplicity column zeroed.
  test::AluProgram p(3);
  BinomialExtension x = p.random();
  for (int i = 0; i < 6; ++i) x = p.mul_add(x, p.random(), p.random());
  p.horner_chain_random(7, true);
  p.bool_check(BinomialExtension::one());
  // The multiplicities are zeroed in a copy, before the AIR and its schedule are built, so that
  // both see the same records.
  std::vector<Goldilocks> records = p.records();
  for (std::size_t k = 0; k < p.size(); ++k)
    for (const std::size_t c : {mult_b, mult_out, a_factor, c_factor}) records[k * alu_record_width + c] = Goldilocks::zero();
  // The 2 lanes and 5 packed steps must agree between the AIR, its schedule and the AluLayout by
  // which the rejection test finds its cells.
  AluAir alu(records, 2, min_height);
  alu.with_horner_packed_steps(5);
  alu.with_schedule(AluAir::compute_schedule(records, 2, 5));
  // The trace has to be taken first, since the next line moves alu into the batch.
  b.traces.push_back(alu.trace_to_matrix(p.values(), min_height));
  b.airs.emplace_back(std::move(alu));
  b.public_values.emplace_back();
  // Tip5: three permutations, no control column set.
  std::vector<hash::Tip5State> inputs(3);
  for (std::size_t k = 0; k < inputs.size(); ++k)
    for (std::size_t e = 0; e < 16; ++e) inputs[k][e] = Goldilocks(100 * k + e);
  // Three permutations of 5 rows follow the 256 byte-table rows: 271 rows, padded to 512.
  const Tip5TableTrace t = generate_tip5_trace(inputs);
  // The loop below copies the 9 companion columns to the front of each 75-column row; the other
  // 66, the controls, stay zero.
  std::vector<Goldilocks> prep(t.height * tip5::preprocessed_width, Goldilocks::zero());
  for (std::size_t r = 0; r < t.height; ++r)
    std::copy_n(t.companion.begin() + static_cast<std::ptrdiff_t>(9 * r), 9, prep.begin() + static_cast<std::ptrdiff_t>(75 * r));
  b.airs.emplace_back(air::make_boxed_air(Tip5CircuitAir::from_preprocessed(std::move(prep), min_height)));
  b.traces.push_back(append_column_to_rows(t.main, {true, false, true}));
  b.public_values.emplace_back();
  // Recompose: one lane, zero multiplicities.
  b.airs.emplace_back(air::make_boxed_air(RecomposeAir(std::vector<Goldilocks>(12, Goldilocks::zero()), 1, min_height, false)));
  // build_trace takes no minimum height and gives one row for one pair, so the row is copied into
  // a zero matrix as tall as the padded preprocessed trace.
  Matrix rec = RecomposeAir::build_trace(std::vector<std::array<Goldilocks, 2>>{{Goldilocks(7), Goldilocks(8)}}, 1);
  b.traces.push_back(Matrix::zeros(min_height, 2));
  b.traces.back().get(0, 0) = rec.get(0, 0);
  b.traces.back().get(0, 1) = rec.get(0, 1);
  b.public_values.emplace_back();
  return b;
}

// The common data comes from the AIRs and trace heights and goes to both sides; the verifier is
// never handed the traces. Its error is returned as a message so that a caller can state which
// failure it expects.
template <class Config>
std::string prove_and_verify(const Config& config, const Batch& b) {
  std::vector<std::size_t> bits;
  for (const Matrix& t : b.traces) bits.push_back(field::log2_strict(t.height()));
  const auto common = stark::build_common_data(config, std::span<const CircuitTableAir>(b.airs), bits);
  std::vector<stark::ProverInstance<CircuitTableAir>> instances;
  // The instances point into b, which must stay alive and unchanged while the proof is made.
  for (std::size_t i = 0; i < b.airs.size(); ++i) instances.push_back({&b.airs[i], &b.traces[i], b.public_values[i]});
  const auto proof = stark::prove_batch(config, std::span<const stark::ProverInstance<CircuitTableAir>>(instances), common);
  const auto r = stark::verify_batch(config, std::span<const CircuitTableAir>(b.airs), proof,
                                     std::span<const std::vector<Goldilocks>>(b.public_values), common);
  return r ? std::string("ok") : stark::error_message(r.error());
}

TEST(TableProofTest, EveryTableKindProvesAndVerifiesInBothConfigurations) {
  const Batch b = zero_bus_batch();
  EXPECT_EQ(prove_and_verify(stark::tip5_tables_config(), b), "ok");
  EXPECT_EQ(prove_and_verify(stark::blake3_tables_config(), b), "ok");
}

TEST(TableProofTest, AChangedCellOfEachTableIsRejected) {
  const Batch honest = zero_bus_batch();
  struct Case {
    const char* name;
    std::size_t table, row, col;
    std::size_t failing_instance;
  };
  const AluLayout lay(2, 5);
  // Naming the instance means that a rejection for another reason, or in another table, does not
  // pass.
  const auto mismatch = [](std::size_t i) {
    return "Verification(OodEvaluationMismatch { index: Some(" + std::to_string(i) + ") })";
  };
  // The cases touch the three tables that assert constraints; CONST and Recompose record none. In
  // the PUBLIC case, limb 1 of lane 0 goes from 2 to 5 while its public value stays 2.
  for (const Case c : {Case{"PUBLIC bound limb", 1, 0, 1, 1}, Case{"ALU MulAdd result", 2, 1, lay.out(1), 2},
                       Case{"ALU packed step operand", 2, 1, lay.step_c(2) + 1, 2},
                       Case{"Tip5 round output", 3, tip5::round_row(1, 2), tip5::col::out + 9, 3},
                       Case{"Tip5 S-box image", 3, tip5::round_row(2, 4), tip5::col::sbox_byte(3, 7), 3}}) {
    SCOPED_TRACE(c.name);
    Batch b = honest;
    b.traces[c.table].get(c.row, c.col) += Goldilocks(3);
    EXPECT_EQ(prove_and_verify(stark::tip5_tables_config(), b), mismatch(c.failing_instance));
  }
}

}  // namespace
}  // namespace gq::circuit_air
