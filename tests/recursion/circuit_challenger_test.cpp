// The in-circuit challenger against the native Tip5 duplex challenger: the shape of the
// permutation operations it emits, and the values of its samples after a run.

#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "circuit/circuit_test_support.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit/preprocessing.h"
#include "hash/duplex_challenger.h"
#include "recursion_test_support.h"
#include "recursion/circuit_challenger.h"

namespace gq::recursion {
namespace {

using test::permutations;
using test::tip5_builder;

using circuit::ExtField;
using circuit::Tip5PermParams;
using circuit::test::build_or_die;
using circuit::test::run_circuit;
using circuit::test::value_of;
using field::Goldilocks;
using NativeChallenger = hash::DuplexChallenger<hash::Tip5Permutation>;



// Observations sit in the input buffer until the tenth fills the rate and triggers a duplexing.
// Nine inputs therefore emit no permutation, ten emit one and leave the buffer empty, and eleven
// emit one and leave a single value waiting.
TEST(CircuitChallenger, TenObservationsEmitOnePermutationWithLengthTen) {
  for (const std::size_t count : {9u, 10u, 11u}) {
    SCOPED_TRACE(count);
    CircuitBuilder b = tip5_builder();
    CircuitChallenger c;
    const auto inputs = b.alloc_public_inputs(count);
    c.observe_slice(b, inputs);
    const auto perms = permutations(b);
    ASSERT_EQ(perms.size(), count >= 10 ? 1u : 0u);
    EXPECT_EQ(c.input_buffer().size(), count % 10);
    if (perms.empty()) continue;
    const auto& groups = perms[0]->inputs;
    // The state starts at zero, so absorbing must place the input expressions themselves in the
    // rate lanes. Comparing ids rather than values shows that no addition was emitted on the way.
    for (std::size_t lane = 0; lane < 10; ++lane) EXPECT_EQ(groups[lane], std::vector<ExprId>{inputs[lane]});
    ASSERT_EQ(groups[10].size(), 1u);
    // Lane 10 carries the number of values absorbed. Over a zero state this has to come out as a
    // plain constant, which is why const_value can read it back.
    EXPECT_EQ(b.const_value(groups[10][0]), circuit::base_value(10));
    // The remaining capacity lanes must all be the shared expression id 0, not freshly made zero
    // expressions.
    for (std::size_t lane = 11; lane < 16; ++lane) EXPECT_EQ(groups[lane], std::vector<ExprId>{ExprId{0}});
    EXPECT_TRUE(std::get<Tip5PermParams>(perms[0]->params).new_start);
  }
}

// One buffered observation is enough for the first sample to force a duplexing. The ten rate
// outputs are then handed out from lane 9 down to lane 0, and no further permutation is emitted
// while any of them is left.
TEST(CircuitChallenger, SamplesPopRateLanesFromTheEnd) {
  CircuitBuilder b = tip5_builder();
  CircuitChallenger c;
  c.observe(b, b.alloc_public_inputs(1)[0]);
  const ExprId first = c.sample_one(b);
  ASSERT_EQ(permutations(b).size(), 1u);
  // One input: lanes 1..9 zero, lane 10 = 1.
  EXPECT_EQ(b.const_value(permutations(b)[0]->inputs[10][0]), circuit::base_value(1));
  const std::vector<ExprId> lanes(c.sponge_state().begin(), c.sponge_state().end());
  EXPECT_EQ(first, lanes[9]);
  // The decrement happens in the condition, so the body sees lanes 8 down to 0. With the first
  // sample from lane 9 this makes ten samples, exactly the rate.
  for (std::size_t lane = 9; lane-- > 0;) EXPECT_EQ(c.sample_one(b), lanes[lane]) << lane;
  EXPECT_EQ(permutations(b).size(), 1u);
}

// The eleventh sample finds no output left and no input waiting, so the sponge permutes its own
// state again. Nothing is absorbed, and so no count is added to lane 10.
TEST(CircuitChallenger, ElevenSamplesPermuteAgainWithoutAbsorbing) {
  CircuitBuilder b = tip5_builder();
  CircuitChallenger c;
  c.observe(b, b.alloc_public_inputs(1)[0]);
  const auto ten = c.sample(b, 10);
  // The state is copied here because the eleventh sample below runs another permutation and
  // replaces it, while the last check needs the outputs of the first one.
  const std::vector<ExprId> lanes(c.sponge_state().begin(), c.sponge_state().end());
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(ten[i], lanes[9 - i]);
  ASSERT_EQ(permutations(b).size(), 1u);
  c.sample_one(b);
  const auto perms = permutations(b);
  ASSERT_EQ(perms.size(), 2u);
  // The second permutation continues the first one's chain, so it must not be marked as a new
  // start, even though its sixteen inputs are still listed explicitly.
  EXPECT_FALSE(std::get<Tip5PermParams>(perms[1]->params).new_start);
  // n = 0: every lane is the previous output, unchanged (lane 10 included).
  for (std::size_t lane = 0; lane < 16; ++lane) EXPECT_EQ(perms[1]->inputs[lane], std::vector<ExprId>{lanes[lane]});
}

// The accepted bit counts run from 0 to 64 inclusive. The 65-bit request comes back as an error
// value that carries the limit and the request, and the builder stays usable.
TEST(CircuitChallenger, BitSamplingBounds) {
  CircuitBuilder b = tip5_builder();
  CircuitChallenger c;
  c.observe(b, b.alloc_public_inputs(1)[0]);
  auto none = c.sample_bits(b, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // Asking for zero bits yields no bits but still draws one sample. Skipping that draw would shift
  // every later sample against a transcript that makes it.
  EXPECT_EQ(c.samples().size(), 1u);
  auto all = c.sample_bits(b, 64);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 64u);
  // The count is taken before the refused call to show that the bound is checked before anything
  // is drawn, so a failed request does not advance the transcript.
  const std::size_t before = c.samples().size();
  auto too_many = c.sample_bits(b, 65);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error(), circuit::CircuitBuilderError::binary_decomposition_too_many_bits(64, 65));
  EXPECT_EQ(c.samples().size(), before);
}

// With zero bits required, the witness is neither observed nor followed by a sample. An
// observation here would change all later challenges, so the check must be a complete no-op.
TEST(CircuitChallenger, ZeroBitProofOfWorkTouchesNothing) {
  CircuitBuilder b = tip5_builder();
  CircuitChallenger c;
  const ExprId w = b.alloc_public_inputs(1)[0];
  // Counted after the witness input is allocated, so that any growth would come from check_witness
  // alone.
  const std::size_t exprs = b.exprs().size();
  ASSERT_TRUE(c.check_witness(b, 0, w).has_value());
  EXPECT_EQ(b.exprs().size(), exprs);
  EXPECT_TRUE(c.input_buffer().empty());
  EXPECT_TRUE(c.samples().empty());
}

// One step of a transcript, applied to both challengers.
enum class Step { Observe, ObserveExt, Sample, SampleExt, SampleBits };

// A random sequence of 120 steps drives both challengers in lockstep. Circuit samples are only
// expression ids while building, so they are collected beside the native values and compared after
// a single run of the finished circuit.
TEST(CircuitChallenger, AgreesWithTheNativeChallenger) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    CircuitBuilder b = tip5_builder();
    CircuitChallenger c;
    NativeChallenger native;
    std::vector<ExtField> publics;
    std::vector<ExprId> sampled;
    std::vector<ExtField> expected;
    for (int i = 0; i < 120; ++i) {
      // The cast relies on Step having five enumerators numbered 0 to 4. A new step needs both a
      // larger modulus and a case below.
      const auto step = static_cast<Step>(rng() % 5);
      switch (step) {
        case Step::Observe: {
          // Edge words too: zero, p - 1 and a non-canonical word.
          const std::uint64_t pick = rng() % 4;
          // Picks 2 and 3 take a raw 64-bit word, which can be at or above the field order. The
          // extra rng call happens only then, which is harmless because both challengers receive
          // the same v.
          const Goldilocks v(pick == 0 ? 0 : pick == 1 ? Goldilocks::order - 1 : rng());
          native.observe(v);
          c.observe(b, b.alloc_public_inputs(1)[0]);
          publics.emplace_back(v);
          break;
        }
        case Step::ObserveExt: {
          const field::BinomialExtension v{Goldilocks(rng()), Goldilocks(rng())};
          native.observe_ext_element(v);
          // An extension element occupies one public input, not two, so publics gets one entry
          // here as well. Its order must follow the order of allocation, because the run assigns
          // values by position.
          c.observe_ext(b, b.alloc_public_inputs(1)[0]);
          publics.push_back(v);
          break;
        }
        case Step::Sample:
          expected.emplace_back(native.sample());
          sampled.push_back(c.sample_one(b));
          break;
        case Step::SampleExt:
          expected.push_back(native.sample_ext_element());
          sampled.push_back(c.sample_ext(b));
          break;
        case Step::SampleBits: {
          // The count is at most 63, which keeps the shifts below in range for a 64-bit word.
          const std::size_t bits = rng() % 64;
          const std::size_t native_bits = native.sample_bits(bits);
          auto in_circuit = c.sample_bits(b, bits);
          ASSERT_TRUE(in_circuit.has_value());
          // Bits come lowest first in the circuit. With three bits and a native result of 6, the
          // expected entries are 0, 1, 1.
          for (std::size_t k = 0; k < bits; ++k) {
            expected.push_back(circuit::base_value((native_bits >> k) & 1));
            sampled.push_back((*in_circuit)[k]);
          }
          break;
        }
      }
    }
    const circuit::Circuit circuit = build_or_die(std::move(b));
    auto traces = run_circuit(circuit, publics);
    ASSERT_TRUE(traces.has_value()) << circuit::error_message(traces.error());
    for (std::size_t k = 0; k < sampled.size(); ++k) EXPECT_EQ(value_of(circuit, *traces, sampled[k]), expected[k]) << k;
  }
}

TEST(CircuitChallenger, WrongProofOfWorkWitnessFailsTheRun) {
  // A witness found natively passes; the next value does not.
  NativeChallenger native;
  native.observe(Goldilocks(5));
  // Grinding works on a copy, so native stays at the state just after observing 5 and can be
  // copied again for each check below.
  NativeChallenger grinder = native;
  const Goldilocks witness = grinder.grind(6);
  for (const bool honest : {true, false}) {
    SCOPED_TRACE(honest);
    CircuitBuilder b = tip5_builder();
    CircuitChallenger c;
    const auto inputs = b.alloc_public_inputs(2);
    c.observe(b, inputs[0]);
    // Building the check succeeds whatever the witness will be, since its value is unknown at this
    // point. A bad witness can only show up when the circuit runs.
    ASSERT_TRUE(c.check_witness(b, 6, inputs[1]).has_value());
    const circuit::Circuit circuit = build_or_die(std::move(b));
    const Goldilocks w = honest ? witness : witness + Goldilocks::one();
    NativeChallenger check = native;
    // With only 6 bits, the next value after a good witness could pass by chance, about once in
    // 64. The run is therefore compared with the native verdict and not with honest.
    const bool native_ok = check.check_witness(6, w);
    auto traces = run_circuit(circuit, {ExtField(Goldilocks(5)), ExtField(w)});
    EXPECT_EQ(traces.has_value(), native_ok);
    if (!traces) {
      EXPECT_EQ(traces.error().kind, circuit::CircuitError::Kind::WitnessConflict);
    }
  }
}

// The second absorbing duplexing adds to lane 10, the first permutation's capacity output. Under
// the hardened profile the permutation introduces that output on the witness bus and the ALU
// row of the addition reads it; under the specified one the permutation introduces only its rate
// outputs and the ALU row claims the lane, free of any permutation.
TEST(CircuitChallenger, LengthLaneIsAReadOfThePermutationWhenHardened) {
  for (const auto profile : {platform::ProverProfile::Specified, platform::ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    CircuitBuilder b = tip5_builder(profile);
    CircuitChallenger c;
    c.observe_slice(b, b.alloc_public_inputs(10));
    // Ten observations have already permuted, so this is the capacity output of the first
    // permutation. It must be saved now, because the duplexing below replaces the state.
    const ExprId lane10 = c.sponge_state()[10];
    c.observe_slice(b, b.alloc_public_inputs(3));
    // Three values do not fill the rate, so the duplexing is called directly. It adds the count 3
    // to lane 10, and that addition is the ALU row searched for below.
    c.duplexing(b);
    const circuit::Circuit circuit = build_or_die(std::move(b));
    auto pre = circuit::collect_table_preprocessing(circuit);
    ASSERT_TRUE(pre.has_value()) << circuit::error_message(pre.error());
    const circuit::ExtField index = circuit::witness_index_value(circuit.expr_to_witness.at(lane10));
    const auto& alu = pre->primitive_values[circuit::TablePreprocessing::alu_table];
    constexpr std::size_t w = circuit::TablePreprocessing::alu_row_width;
    // Stays empty if no ALU row uses the lane as operand a or b, which the assertion after the
    // loop turns into a failure instead of a false pass.
    std::optional<std::size_t> mode;
    for (std::size_t row = 0; row + w <= alu.size(); row += w) {
      // Operand a (index 4, mode 8) or b (index 5, mode 9): modes a 1 read / 2 claim, b 0 read / 1 claim.
      if (alu[row + 4] == index) mode = alu[row + 8] == circuit::base_value(1) ? 0 : 1;
      if (alu[row + 5] == index) mode = alu[row + 9] == circuit::base_value(0) ? 0 : 1;
    }
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(*mode == 0, profile == platform::ProverProfile::Hardened) << "0 read, 1 claimed";
  }
}

}  // namespace
}  // namespace gq::recursion
