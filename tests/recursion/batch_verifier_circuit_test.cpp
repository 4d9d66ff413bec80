// The layer-L2 builder on a batch shaped like the circuit tables (a table with a fixed program, a
// table with two public values per bound lane, two tables joined by a bus, the last one standing
// for a non-primitive table): its shape checks, a run that accepts the proof, and, under the
// hardened profile, the verified batch's preprocessed commitment pinned as constants.

#include <gtest/gtest.h>

#include <variant>

#include "recursion/batch_verifier_circuit.h"
#include "stark/prover.h"
#include "stark/quotient_kernels.h"
#include "recursion_test_support.h"
#include "verifier_circuit_support.h"

namespace gq::recursion {
namespace {

using field::Goldilocks;
using stark::test::Matrix;

// One preprocessed column p (row r: (r + 1) * salt) that the main column must copy: batches with
// different salts have the same shape and different preprocessed commitments.
struct FixedProgramAir : air::AirDefaults {
  // Scales the program column: salt 1 gives 1, 2, ..., 8 and salt 5 gives 5, 10, ..., 40. The
  // shape does not depend on it, but the preprocessed commitment does.
  std::uint64_t salt = 1;
  std::size_t height = 8;

  std::size_t width() const { return 1; }
  std::size_t preprocessed_width() const { return 1; }
  // Empty because eval reads the current row alone; a constraint on the next row would have to
  // list its columns here.
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  // Source of both the preprocessed and the main trace. As the two are the same values, the
  // equality in eval holds on each row.
  std::vector<Goldilocks> column() const {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < height; ++r) v.push_back(Goldilocks((r + 1) * salt));
    return v;
  }
  std::optional<Matrix> preprocessed_trace() const { return Matrix(column(), 1); }
  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    b.assert_eq(Expr(b.main().local()[0]), Expr(b.preprocessed().local()[0]));
  }
  Matrix trace() const { return Matrix(column(), 1); }
};

// Two columns whose first row holds the two public values.
struct PairAir : air::AirDefaults {
  std::size_t width() const { return 2; }
  // Must match the two values that prove_table_like supplies for this table.
  std::size_t num_public_values() const { return 2; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto l = b.main().local();
    // Both constraints apply to the first row alone; the other rows are free, which is why
    // pair_trace can leave them zero.
    b.when_first_row().assert_eq(Expr(l[0]), Expr(b.public_values()[0]));
    b.when_first_row().assert_eq(Expr(l[1]), Expr(b.public_values()[1]));
  }
};

// Gives the four kinds of table one static type, as the prover, the verifier and the circuit
// builder take a batch as a list of a single AIR type. Calls are forwarded to the AIR held; what a
// table does not define itself, such as public values for FixedProgramAir, comes from AirDefaults.
class TableLikeAir {
 public:
  // Left implicit so that a braced list of different AIRs can fill a vector of this type.
  template <class A>
  TableLikeAir(A air) : air_(std::move(air)) {}
  std::size_t width() const { return std::visit([](const auto& a) { return a.width(); }, air_); }
  std::size_t preprocessed_width() const { return std::visit([](const auto& a) { return a.preprocessed_width(); }, air_); }
  std::size_t num_public_values() const { return std::visit([](const auto& a) { return a.num_public_values(); }, air_); }
  std::size_t num_periodic_columns() const { return std::visit([](const auto& a) { return a.num_periodic_columns(); }, air_); }
  std::vector<std::vector<Goldilocks>> periodic_columns() const {
    return std::visit([](const auto& a) { return a.periodic_columns(); }, air_);
  }
  std::vector<std::size_t> main_next_row_columns() const {
    return std::visit([](const auto& a) { return a.main_next_row_columns(); }, air_);
  }
  std::optional<Matrix> preprocessed_trace() const { return std::visit([](const auto& a) { return a.preprocessed_trace(); }, air_); }
  template <class AB>
  void eval(AB& b) const {
    std::visit([&](const auto& a) { a.eval(b); }, air_);
  }

 private:
  // Another kind of table has to be added here and must offer all the methods forwarded above,
  // since std::visit compiles the call for each alternative.
  std::variant<FixedProgramAir, PairAir, stark::test::ConsumerAir, stark::test::ProducerAir> air_;
};

}  // namespace
}  // namespace gq::recursion

// Proved only here, where speed does not matter: its quotient runs on the portable kernel alone.
template <>
inline constexpr bool gq::stark::portable_quotient_only<gq::recursion::TableLikeAir> = true;

namespace gq::recursion {
namespace {

Matrix pair_trace() {
  // Sixteen values in rows of two make 8 rows. The first row, 3 and 4, has to equal the public
  // values given in prove_table_like.
  std::vector<Goldilocks> v(16, Goldilocks::zero());
  v[0] = Goldilocks(3);
  v[1] = Goldilocks(4);
  return Matrix(std::move(v), 2);
}

struct TableLikeProof {
  std::vector<TableLikeAir> airs;
  std::vector<std::vector<Goldilocks>> public_values;
  Tip5BatchCommon common;
  Tip5BatchProof proof;
};

TableLikeProof prove_table_like(const stark::Tip5TablesConfig& config, std::uint64_t salt) {
  TableLikeProof out;
  FixedProgramAir program;
  program.salt = salt;
  const Matrix consumer = stark::test::consumer_trace(16, 8);
  // The order of traces, AIRs and public values must agree, as the loop below pairs them by index.
  // The producer's trace is derived from the consumer's, so that the two sides of the bus match.
  std::vector<Matrix> traces{program.trace(), pair_trace(),
                             consumer, stark::test::producer_trace(8, consumer)};
  out.airs = {program, PairAir{}, stark::test::ConsumerAir{}, stark::test::ProducerAir{}};
  out.public_values = {{}, {Goldilocks(3), Goldilocks(4)}, {}, {}};
  std::vector<stark::ProverInstance<TableLikeAir>> instances;
  std::vector<std::size_t> degree_bits;
  for (std::size_t i = 0; i < 4; ++i) {
    // Takes addresses of elements in out.airs and traces. Both vectors are already complete;
    // growing either one before prove_batch returns would leave dangling pointers.
    instances.push_back({&out.airs[i], &traces[i], out.public_values[i]});
    // The common data needs the base-two logarithm of each height: the 8-row program table gives
    // 3.
    degree_bits.push_back(field::log2_strict(traces[i].height()));
  }
  out.common = stark::build_common_data(config, std::span<const TableLikeAir>(out.airs), degree_bits);
  out.proof = stark::prove_batch(config, std::span<const stark::ProverInstance<TableLikeAir>>(instances), out.common);
  // A native check of the fixture, so that a bad proof shows here and not first as a circuit
  // failure. It is an EXPECT because the fatal ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(stark::verify_batch(config, std::span<const TableLikeAir>(out.airs), out.proof,
                                  std::span<const std::vector<Goldilocks>>(out.public_values), out.common)
                  .has_value());
  return out;
}

L1ProofShape<TableLikeAir> table_like_shape(const TableLikeProof& p) {
  L1ProofShape<TableLikeAir> shape;
  shape.ext_degree = 2;
  // One bound lane stands for two public values, the pair table's 3 and 4.
  shape.public_binding_lanes = 1;
  // The first three tables are the primitive ones; the fourth comes from the factory. The lambda
  // holds `p` by reference, so the proof must outlive the shape.
  shape.primitive_airs = [&p] { return std::vector<TableLikeAir>(p.airs.begin(), p.airs.begin() + 3); };
  shape.non_primitives = {{"producer", 0}};
  return shape;
}

std::vector<NonPrimitiveAirFactory<TableLikeAir>> producer_factory() {
  // The name has to equal the shape's entry at the same index. The argument is ignored, as this
  // AIR has no parameter to set.
  return {{"producer", [](std::size_t) { return std::expected<TableLikeAir, std::string>(stark::test::ProducerAir{}); }}};
}

class BatchVerifierCircuit : public ::testing::Test {
 protected:
  // Proves once for the whole suite. The configuration must exist before the proof is made with
  // it.
  static void SetUpTestSuite() {
    config_ = new stark::Tip5TablesConfig(stark::tip5_tables_config());
    proof_ = new TableLikeProof(prove_table_like(*config_, 1));
  }
  static void TearDownTestSuite() {
    delete proof_;
    delete config_;
  }
  static std::string build_error(const L1ProofShape<TableLikeAir>& shape,
                                 std::span<const NonPrimitiveAirFactory<TableLikeAir>> factories) {
    // A new builder for each attempt, so a build that stopped midway leaves nothing behind for the
    // next case.
    CircuitBuilder b = test::tip5_builder();
    auto built = build_batch_verifier_circuit<TableLikeAir>(b, proof_->proof, shape, proof_->common,
                                                            test::fri_params_of(*config_),
                                                            circuit::Tip5Config::goldilocks_w16_r5(), factories);
    return built ? std::string("ok") : error_message(built.error());
  }

  static stark::Tip5TablesConfig* config_;
  static TableLikeProof* proof_;
};

stark::Tip5TablesConfig* BatchVerifierCircuit::config_ = nullptr;
TableLikeProof* BatchVerifierCircuit::proof_ = nullptr;

TEST_F(BatchVerifierCircuit, ShapeChecksInOrder) {
  const auto factories = producer_factory();
  struct Case {
    const char* name;
    std::function<void(L1ProofShape<TableLikeAir>&, std::vector<NonPrimitiveAirFactory<TableLikeAir>>&)> change;
    std::string expected;
  };
  // "Expected" counts and names come from the factories and "got" from the proof's shape: two
  // factories against one entry read as expected 2, got 1. The text of a failing factory is passed
  // on behind the common prefix. For the overflow, 2^63 lanes with two values each make 2^64, one
  // more than a 64-bit count can hold.
  const Case cases[] = {
      {"valid", [](auto&, auto&) {}, "ok"},
      {"metadata error", [](auto& s, auto&) { s.metadata_error = "bad lanes"; }, "Invalid proof shape: bad lanes"},
      {"extension degree 4", [](auto& s, auto&) { s.ext_degree = 4; },
       "Invalid proof shape: trace extension degree mismatch: proof declares 4 but verifier expects 2"},
      {"two factories for one entry", [](auto&, auto& f) { f.push_back(f.front()); },
       "Invalid proof shape: non-primitive table count mismatch: expected 2, got 1"},
      {"factory of another op type", [](auto&, auto& f) { f.front().op_type = "recompose"; },
       "Invalid proof shape: non-primitive op_type mismatch at index 0: expected recompose, got producer"},
      {"factory error",
       [](auto&, auto& f) {
         f.front().make_air = [](std::size_t) { return std::expected<TableLikeAir, std::string>(std::unexpected("no AIR")); };
       },
       "Invalid proof shape: no AIR"},
      {"binding lanes overflow", [](auto& s, auto&) { s.public_binding_lanes = std::uint64_t{1} << 63; },
       "Invalid proof shape: primitive public binding count overflows usize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shape and factories are both made anew for each case, so a change stays within its own row.
    L1ProofShape<TableLikeAir> shape = table_like_shape(*proof_);
    auto f = factories;
    c.change(shape, f);
    EXPECT_EQ(build_error(shape, f), c.expected);
  }
}

// Builds the L2 verifier of `template_proof` in `profile` and runs it on `run_proof`.
std::expected<circuit::Traces, circuit::CircuitError> l2_run(platform::ProverProfile profile,
                                                             const stark::Tip5TablesConfig& config,
                                                             const TableLikeProof& template_proof,
                                                             const TableLikeProof& run_proof,
                                                             std::uint64_t* public_inputs = nullptr) {
  CircuitBuilder b = test::tip5_builder(profile);
  const auto factories = producer_factory();
  // Everything that fixes the circuit comes from the template proof. In the hardened profile that
  // includes the preprocessed commitment, which becomes constants.
  auto l2 = build_batch_verifier_circuit<TableLikeAir>(b, template_proof.proof, table_like_shape(template_proof),
                                                       template_proof.common, test::fri_params_of(config),
                                                       circuit::Tip5Config::goldilocks_w16_r5(), factories);
  EXPECT_TRUE(l2.has_value());
  // The public table's bound lane is the circuit's first two public inputs.
  EXPECT_EQ(std::get<circuit::PublicExpr>(b.expr(l2->targets.public_values[1][1])).index, 1u);
  // Has to be read before build(), which consumes the builder.
  if (public_inputs) *public_inputs = b.public_input_count();
  auto circuit = std::move(b).build();
  EXPECT_TRUE(circuit.has_value());
  test::BuiltVerifier built{std::move(*circuit), l2->path_ops, {}};
  circuit::CircuitRunner runner(built.circuit);
  // The values come from the proof being run, not the template. The binding mode must follow the
  // profile used for building, because it decides whether the commitment is among the public
  // inputs.
  const auto values = flatten_proof_values(run_proof.public_values, run_proof.proof, run_proof.common,
                                           l2_preprocessed_binding(profile));
  // Circuit errors are returned, not asserted, since one caller expects a failure and inspects its
  // kind.
  if (auto r = runner.set_public_inputs(values.public_values); !r) return std::unexpected(r.error());
  if (auto r = runner.set_private_inputs(values.private_values); !r) return std::unexpected(r.error());
  const auto siblings = merkle_sibling_private_data(run_proof.proof);
  // Siblings and path operations are paired by position, so the flattening must visit the Merkle
  // paths in the order in which the circuit created them.
  for (std::size_t i = 0; i < siblings.size(); ++i)
    EXPECT_TRUE(runner.set_non_primitive_op_private_data(built.path_ops[i], std::any(siblings[i])).has_value());
  return std::move(runner).run();
}

TEST_F(BatchVerifierCircuit, AcceptsTheProofInBothProfiles) {
  // Both counts are kept for their difference: 16 digests of 5 field elements each make 80 inputs.
  std::uint64_t specified = 0, hardened = 0;
  EXPECT_TRUE(l2_run(platform::ProverProfile::Specified, *config_, *proof_, *proof_, &specified).has_value());
  EXPECT_TRUE(l2_run(platform::ProverProfile::Hardened, *config_, *proof_, *proof_, &hardened).has_value());
  // The preprocessed commitment (a cap of 16 digests) is public only when specified.
  EXPECT_EQ(specified - hardened, 16u * 5u);
}

// A proof of another batch of the same shape (another program) is a valid proof; with the
// preprocessed commitment as a public input the circuit built for the first batch accepts it,
// with the commitment as constants it does not.
TEST_F(BatchVerifierCircuit, HardenedPinsTheVerifiedProgram) {
  // Salt 5 in place of 1 changes the program column and nothing in the shape, so the same circuit
  // can take this proof's values.
  const TableLikeProof other = prove_table_like(*config_, 5);
  // If the commitments were equal, the hardened run would accept and the test could not tell the
  // profiles apart.
  ASSERT_NE(other.common.preprocessed->commitment, proof_->common.preprocessed->commitment);
  EXPECT_TRUE(l2_run(platform::ProverProfile::Specified, *config_, *proof_, other).has_value());
  auto hardened = l2_run(platform::ProverProfile::Hardened, *config_, *proof_, other);
  ASSERT_FALSE(hardened.has_value());
  // The kind matters: the other program's values clash with the fixed constants during the run. A
  // failure while setting inputs would not show that the commitment is pinned.
  EXPECT_EQ(hardened.error().kind, circuit::CircuitError::Kind::WitnessConflict);
}

}  // namespace
}  // namespace gq::recursion
