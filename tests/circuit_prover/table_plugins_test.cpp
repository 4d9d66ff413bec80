// The non-primitive table plug-ins on their own: the Tip5 and recompose preprocessors, the
// recompose table prover's lanes and heights, the Tip5 table AIR per witness-bus dimension, and the
// lane rules of the packing.

#include <gtest/gtest.h>

#include "circuit/preprocessing.h"
#include "circuit_air/recompose_air.h"
#include "circuit_air/tip5_columns.h"
#include "circuit_prover/recompose_table.h"
#include "circuit_prover/table_lanes.h"
#include "circuit_prover/tip5_table.h"
#include "platform/log.h"
#include "table_circuits.h"

namespace gq::circuit_prover {

using proof_codec::AirVariant;
using proof_codec::NonPrimitiveTableEntry;
using proof_codec::TablePacking;
using proof_codec::push_npo_lanes_entry;
namespace {

using circuit::ExtField;
using circuit::TablePreprocessing;
using circuit::WitnessId;
using field::Goldilocks;
using test::ext;
namespace pcol = circuit_air::tip5::pcol;

// The field's order, so `p - 1` is minus one. On the witness bus a created value carries its
// number of reads as a positive multiplicity, and a single read carries `p - 1`; for each witness
// the two sides must cancel to zero.
constexpr std::uint64_t p = Goldilocks::order;
const std::string tip5_op = "tip5_perm/goldilocks_w16_r5";

std::string error_text(const circuit::CircuitError& e) { return circuit::error_message(e); }

// One Tip5 group: input lane 3 bound to witness 7 (bus index 14), output lanes 0 and 1 bound to
// witnesses 20 and 21, out_ctl set on both.
std::vector<ExtField> tip5_group() {
  // Slots 0-15 hold the input controls, 16-31 the input bus indices, 32-47 the output bus indices,
  // 48-63 the output controls, and 64 and 65 the control and bus index of the direction bit. A bus
  // index is twice the witness id, so witness 20 gives 40 and the bit at 6 is witness 3.
  std::vector<ExtField> g(tip5_npo_group_size, ext(0));
  g[3] = ext(1);
  g[16 + 3] = ext(14);
  g[32 + 0] = ext(40);
  g[32 + 1] = ext(42);
  g[48 + 0] = ext(1);
  g[48 + 1] = ext(1);
  g[64] = ext(1);
  g[65] = ext(6);
  return g;
}

// Feeds hand-written value lists to the preprocessor, with an empty circuit, and reads the result
// as rows of 75 columns. The first 256 rows are the byte table; each permutation then adds five
// rows, one per round.
TEST(Tip5PreprocessorTest, LaysOutControlsAndBusMultiplicities) {
  const circuit::Circuit none;
  const Tip5Preprocessor pre;
  {
    SCOPED_TRACE("no Tip5 op type");
    TablePreprocessing data;
    data.npo_values["recompose"] = {ext(1)};
    EXPECT_TRUE(pre.preprocess(none, data)->empty());
  }
  {
    SCOPED_TRACE("an empty list: only the byte table");
    TablePreprocessing data;
    // An op type that is present with an empty list differs from an absent one: the absent one
    // gave no table at all, while this one still gets the 256 fixed rows.
    data.npo_values[tip5_op] = {};
    const auto m = pre.preprocess(none, data);
    ASSERT_TRUE(m.has_value());
    const auto& v = m->at(tip5_op);
    ASSERT_EQ(v.size(), 256u * 75);
    // The last byte row shows the layout of the first three columns: a flag of 1, the byte itself,
    // and the byte's image under the lookup table T.
    EXPECT_EQ(v[75 * 255 + 0], Goldilocks(1));
    EXPECT_EQ(v[75 * 255 + 1], Goldilocks(255));
    EXPECT_EQ(v[75 * 255 + 2], Goldilocks(255));  // T fixes 255
    for (std::size_t r = 0; r < 256; ++r)
      for (std::size_t c = 3; c < 75; ++c) ASSERT_TRUE(v[75 * r + c].is_zero());
  }
  {
    SCOPED_TRACE("one permutation");
    TablePreprocessing data;
    data.npo_values[tip5_op] = tip5_group();
    // Counts are indexed by witness id, so 30 entries cover the outputs 20 and 21.
    data.read_counts.assign(30, 0);
    data.read_counts[20] = 3;  // output 0 is read three times; output 1 never
    const auto m = pre.preprocess(none, data);
    ASSERT_TRUE(m.has_value());
    const auto& v = m->at(tip5_op);
    // 256 byte rows and 5 round rows make 261, padded to the next power of two, 512.
    ASSERT_EQ(v.size(), 512u * 75);
    const auto at = [&](std::size_t row, std::size_t col) { return v[row * 75 + col]; };
    // The permutation fills rows 256 to 260. Row 256 + r has the selector of round r set, so a
    // shifted selector or a wrong starting row fails here.
    for (std::size_t r = 0; r < 5; ++r) {
      EXPECT_EQ(at(256 + r, pcol::is_perm), Goldilocks(1));
      EXPECT_EQ(at(256 + r, pcol::round_sel + r), Goldilocks(1));
    }
    // All bus wiring, that of the inputs included, sits on the last round's row, 260. The check of
    // row 259 below makes sure an input is not also put on the bus by an earlier round, which
    // would count it twice.
    EXPECT_EQ(at(260, pcol::in_ctl + 3), Goldilocks(1));
    EXPECT_EQ(at(260, pcol::in_index + 3), Goldilocks(14));
    EXPECT_EQ(at(260, pcol::out_index + 1), Goldilocks(42));
    // The group only flags an output with 1; the preprocessor replaces the flag by the witness's
    // read count. Witness 20 gets 3, and witness 21, flagged but not read, gets 0.
    EXPECT_EQ(at(260, pcol::out_ctl + 0), Goldilocks(3));
    EXPECT_EQ(at(260, pcol::out_ctl + 1), Goldilocks(0));
    EXPECT_EQ(at(260, pcol::bit_ctl), Goldilocks(1));
    EXPECT_EQ(at(260, pcol::bit_index), Goldilocks(6));
    EXPECT_EQ(at(259, pcol::in_ctl + 3), Goldilocks(0));

    // The same output flagged as created by an earlier operation is read: p - 1.
    data.npo_reused_outputs[tip5_op].assign(21, false);
    // The reuse flags are indexed by witness id, like the counts, so 21 entries are the fewest
    // that reach witness 20. The flag takes precedence over the count of 3 still in `data`.
    data.npo_reused_outputs[tip5_op][20] = true;
    EXPECT_EQ(pre.preprocess(none, data)->at(tip5_op)[260 * 75 + pcol::out_ctl], Goldilocks(p - 1));
  }
  {
    SCOPED_TRACE("heights");
    // Both sides of a height step: 51 permutations need 256 + 5 * 51 = 511 rows and fit in 512,
    // while 52 need 516 and take 1024. The groups are identical and have no read counts, since the
    // height depends only on their number.
    for (const auto& [n, h] : {std::pair<std::size_t, std::size_t>{51, 512}, {52, 1024}}) {
      TablePreprocessing data;
      for (std::size_t k = 0; k < n; ++k) {
        const auto g = tip5_group();
        data.npo_values[tip5_op].insert(data.npo_values[tip5_op].end(), g.begin(), g.end());
      }
      EXPECT_EQ(pre.preprocess(none, data)->at(tip5_op).size(), h * 75);
    }
  }
  {
    SCOPED_TRACE("malformed lists");
    // One value short of a 66-value group and one too many. A wrong length is reported with the
    // same text as a value outside the base field.
    for (const std::size_t len : {65, 67}) {
      TablePreprocessing data;
      data.npo_values[tip5_op].assign(len, ext(0));
      const auto r = pre.preprocess(none, data);
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(error_text(r.error()), "Preprocessed values should be base field elements");
    }
    TablePreprocessing data;
    data.npo_values[tip5_op] = tip5_group();
    data.npo_values[tip5_op][10] = ext(5, 1);
    EXPECT_FALSE(pre.preprocess(none, data).has_value());
    // A second limb equal to the order is zero in the field, so this element is a base field
    // element. The check has to compare field values and not raw representations; the 1 in the
    // limb above is a true extension part and is refused.
    data.npo_values[tip5_op][10] = ExtField(Goldilocks(5), Goldilocks(p));
    EXPECT_TRUE(pre.preprocess(none, data).has_value());
  }
}

// Rows of "recompose": [out, 0, coeff0, 0, coeff1, 0] as bus indices.
std::vector<ExtField> recompose_rows(const std::vector<std::array<std::uint64_t, 3>>& rows) {
  // Each row is three pairs of bus index and multiplicity, the multiplicities left at 0 for the
  // preprocessor to fill. {10, 3, 4} becomes 20, 0, 6, 0, 8, 0.
  std::vector<ExtField> v;
  for (const auto& [out, c0, c1] : rows)
    v.insert(v.end(), {ext(2 * out), ext(0), ext(2 * c0), ext(0), ext(2 * c1), ext(0)});
  return v;
}

// Checks who creates each limb on the bus. A limb from a hint has no other creator, so exactly one
// recompose row must create it with the full number of reads; a second creator, or none, would
// unbalance the bus.
TEST(RecomposePreprocessorTest, HintLimbsAreCreatedOnceAndEverythingElseIsRead) {
  const circuit::Circuit none;
  const RecomposePreprocessor pre(true);
  const Goldilocks read = Goldilocks(p - 1);
  {
    SCOPED_TRACE("a hint limb in three rows");
    TablePreprocessing data;
    data.npo_values["recompose"] = recompose_rows({{10, 3, 4}, {11, 3, 5}, {12, 3, 6}});
    data.hint_outputs = {WitnessId(3), WitnessId(4)};
    data.npo_introduced = data.hint_outputs;  // as the walk leaves them: no other op claimed them
    data.read_counts.assign(13, 0);
    data.read_counts[3] = 2;
    data.read_counts[4] = 1;
    data.read_counts[10] = 4;
    const auto m = pre.preprocess(none, data);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->contains("recompose/coeff"));
    const auto& v = m->at("recompose");
    // Row 0 creates limb 3 with 2 + 2 reads and limb 4 with its 1; rows 1 and 2 read limb 3; limbs
    // 5 and 6 are not hint outputs and are read; outputs 10, 11, 12 are created with their reads.
    EXPECT_EQ(v, (std::vector<Goldilocks>{Goldilocks(20), Goldilocks(4), Goldilocks(6), Goldilocks(4), Goldilocks(8),
                                          Goldilocks(1), Goldilocks(22), Goldilocks(0), Goldilocks(6), read,
                                          Goldilocks(10), read, Goldilocks(24), Goldilocks(0), Goldilocks(6), read,
                                          Goldilocks(12), read}));
    // The reads made by rows 1 and 2 are added to the caller's counts: 2 from elsewhere and 2 from
    // these rows. `preprocess` thus changes the `data` it is given.
    EXPECT_EQ(data.read_counts[3], 4u);
  }
  {
    SCOPED_TRACE("no hint outputs: every limb is read; a flagged output is read");
    TablePreprocessing data;
    data.npo_values["recompose/coeff"] = recompose_rows({{10, 3, 4}});
    data.npo_reused_outputs["recompose/coeff"].assign(11, false);
    data.npo_reused_outputs["recompose/coeff"][10] = true;
    const auto m = pre.preprocess(none, data);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->at("recompose/coeff"),
              (std::vector<Goldilocks>{Goldilocks(20), read, Goldilocks(6), read, Goldilocks(8), read}));
  }
  {
    SCOPED_TRACE("a hint limb read by both op types has one creator");
    TablePreprocessing data;
    // The "recompose" row is the creator, and the "recompose/coeff" row, with the limbs in the
    // other order, reads both. Limb 3 is created with 1 + 1 = 2 reads and limb 4 with 0 + 1 = 1,
    // so reads by the other op type must be counted before the creator's multiplicity is final.
    data.npo_values["recompose"] = recompose_rows({{10, 3, 4}});
    data.npo_values["recompose/coeff"] = recompose_rows({{11, 4, 3}});
    data.hint_outputs = {WitnessId(3), WitnessId(4)};
    data.npo_introduced = data.hint_outputs;  // as the walk leaves them: no other op claimed them
    data.read_counts.assign(12, 0);
    data.read_counts[3] = 1;
    const auto m = pre.preprocess(none, data);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->at("recompose"),
              (std::vector<Goldilocks>{Goldilocks(20), Goldilocks(0), Goldilocks(6), Goldilocks(2), Goldilocks(8),
                                       Goldilocks(1)}));
    EXPECT_EQ(m->at("recompose/coeff"),
              (std::vector<Goldilocks>{Goldilocks(22), Goldilocks(0), Goldilocks(8), read, Goldilocks(6), read}));
  }
  {
    SCOPED_TRACE("12 values are two rows, 13 are an error");
    TablePreprocessing data;
    data.npo_values["recompose"] = recompose_rows({{1, 2, 3}, {4, 5, 6}});
    // The values come back without padding, six per row; the table prover pads when it builds the
    // AIR.
    EXPECT_EQ(pre.preprocess(none, data)->at("recompose").size(), 12u);
    data.npo_values["recompose"].push_back(ext(0));
    EXPECT_FALSE(pre.preprocess(none, data).has_value());
  }
}

TEST(RecomposeTableProverTest, LanesAndHeights) {
  // A prover made with zero lanes reports one, so dividing rows among lanes is well defined.
  const RecomposeTableProver plain(0, false), coeff(1, true);
  EXPECT_EQ(plain.lanes(), 1u);
  EXPECT_EQ(coeff.op_type(), "recompose/coeff");
  struct Case {
    std::size_t values, lanes;
    std::uint64_t min_height;
    std::size_t log_height;
  };
  // Six values make a row, rows are shared among the lanes, and the height is the next power of
  // two, at least the minimum. 36 values are 6 rows, on 2 lanes 3, padded to 4 = 2^2; a minimum of
  // 256 lifts that to 2^8. No values still give height 1, and a minimum of 0 has no effect: 18
  // values on one lane are 3 rows, padded to 4.
  for (const Case c : {Case{36, 2, 1, 2}, Case{36, 2, 256, 8}, Case{0, 2, 1, 0}, Case{6, 1, 1, 0}, Case{18, 1, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << c.values << " values, " << c.lanes << " lanes, min " << c.min_height);
    const auto air = plain.air_for_preprocessed("recompose", std::vector<Goldilocks>(c.values), c.min_height, c.lanes);
    ASSERT_TRUE(air.has_value());
    EXPECT_EQ(air->log_height, c.log_height);
    EXPECT_EQ(air->air.preprocessed_trace()->height(), std::size_t{1} << c.log_height);
  }
  // A prover answers only for its own op type and returns nothing for another. The match is on the
  // whole name: a different round count fails, and so does the right name with a trailing
  // character.
  EXPECT_FALSE(plain.air_for_preprocessed("recompose/coeff", {}, 1, 1).has_value());
  EXPECT_FALSE(Tip5TableProver().air_for_preprocessed("tip5_perm/goldilocks_w16_r6", {}, 1, 1).has_value());
  EXPECT_FALSE(Tip5TableProver().air_for_preprocessed("tip5_perm/goldilocks_w16_r5x", {}, 1, 1).has_value());

  // Lanes of a run's table: the op type's packing entry, for the coefficient variant the
  // "recompose" entry, else the prover's own.
  const test::CircuitCase c = test::recompose_circuit(platform::ProverProfile::Specified);
  const auto traces = test::run(c);
  ASSERT_TRUE(traces.has_value());
  TablePacking packing;
  // Only "recompose" has an entry, so the coefficient prover's 2 lanes below can come only from
  // the fallback to it. With an empty packing, its constructor's 1 or 3 counts.
  push_npo_lanes_entry(packing, "recompose", 2);
  EXPECT_EQ(coeff.batch_instance(2, packing, *traces)->lanes, 2u);
  EXPECT_EQ(coeff.batch_instance(2, TablePacking{}, *traces)->lanes, 1u);
  EXPECT_EQ(RecomposeTableProver(3, true).batch_instance(2, TablePacking{}, *traces)->lanes, 3u);
  // Traces without a recompose table give no instance, so the op type is left out of the batch.
  circuit::Traces without;
  EXPECT_FALSE(plain.batch_instance(2, packing, without).has_value());

  // The verifier's AIR from a metadata entry: the entry's lanes, no values.
  const auto from_entry = coeff.air_from_table_entry(NonPrimitiveTableEntry{"recompose/coeff", 5, 0, {}, AirVariant::Baseline}, 2);
  ASSERT_TRUE(from_entry.has_value());
  // The entry has 0 lanes and is built as one lane, which is two main columns wide.
  EXPECT_EQ((*from_entry)->width(), 2u);
  const auto wide = coeff.air_from_table_entry(NonPrimitiveTableEntry{"recompose/coeff", 5, 3, {}, AirVariant::Baseline}, 2);
  // Three lanes of six preprocessed columns each.
  EXPECT_EQ((*wide)->preprocessed_width(), 18u);
}

// The Tip5 table AIR exists for witness-bus dimensions 1, 2 and 5. For any other, the AIR from a
// metadata entry is an error naming the dimension and the configuration in its debug form, and
// the AIR from preprocessed values is nothing.
TEST(Tip5TableProverTest, AirsForEachWitnessBusDimension) {
  const Tip5TableProver prover;
  struct Case {
    std::size_t dimension;
    const char* error;  // nullptr: the AIR is built
  };
  const Case cases[] = {
      {1, nullptr},
      {2, nullptr},
      {5, nullptr},
      {0, "unsupported witness bus dimension 0 for Tip5 config Tip5Config { field_id: Goldilocks, d: 1, width: 16, "
          "rate: 10, capacity: 6, digest: 5, num_rounds: 5, num_split: 4 }"},
      {3, "unsupported witness bus dimension 3 for Tip5 config Tip5Config { field_id: Goldilocks, d: 1, width: 16, "
          "rate: 10, capacity: 6, digest: 5, num_rounds: 5, num_split: 4 }"},
      {4, "unsupported witness bus dimension 4 for Tip5 config Tip5Config { field_id: Goldilocks, d: 1, width: 16, "
          "rate: 10, capacity: 6, digest: 5, num_rounds: 5, num_split: 4 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dimension);
    // The entry is left empty, so the dimension argument alone decides the outcome.
    const auto from_entry = prover.air_from_table_entry({}, c.dimension);
    const auto from_values = prover.air_with_preprocessed({}, 1, 1, c.dimension);
    if (c.error == nullptr) {
      ASSERT_TRUE(from_entry.has_value()) << error_message(from_entry.error());
      EXPECT_NE(*from_entry, nullptr);
      EXPECT_NE(from_values, nullptr);
    } else {
      ASSERT_FALSE(from_entry.has_value());
      EXPECT_EQ(error_message(from_entry.error()), c.error);
      // The error is compared as a value too, so its kind, dimension and configuration are checked
      // apart from the wording.
      EXPECT_EQ(from_entry.error(), (NpoTableError{NpoTableErrorKind::UnsupportedWitnessBusDimension,
                                                   c.dimension, circuit::Tip5Config::goldilocks_w16_r5()}));
      EXPECT_EQ(from_values, nullptr);
    }
  }
}

// The table prover's preprocessed values of a run (indices times D = 2) and the preprocessor's
// (from the circuit alone, already bus indices) agree in every column but the output
// multiplicities, where the run's rows only say which outputs are sent. Both profiles: under
// `Hardened` a normal-mode row reads its bit from witness 0 in both.
TEST(Tip5PluginTest, RunAndPreprocessorGiveTheSameWiring) {
  for (const platform::ProverProfile profile :
       {platform::ProverProfile::Specified, platform::ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const test::CircuitCase c = test::tip5_circuit(profile);
    const auto traces = test::run(c);
    ASSERT_TRUE(traces.has_value());
    const auto instance = Tip5TableProver().batch_instance(2, test::l1_packing(), *traces);
    ASSERT_TRUE(instance.has_value());
    const auto from_run = *instance->air->preprocessed_trace();
    auto pre = circuit::collect_table_preprocessing(c.circuit);
    ASSERT_TRUE(pre.has_value());
    const auto from_circuit = Tip5Preprocessor().preprocess(c.circuit, *pre);
    ASSERT_TRUE(from_circuit.has_value());
    const auto& values = from_circuit->at(tip5_op);
    // Equal sizes mean equal heights, which the index-by-index comparison below needs.
    ASSERT_EQ(values.size(), from_run.values().size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::size_t col = i % 75;
      if (col >= pcol::out_ctl && col < pcol::out_ctl + 16) {
        // Only one direction is checked: an output that the circuit reads, or reuses, must be
        // marked as sent by the run. Where the preprocessor gives 0 the run's value is left open,
        // because the run's rows do not know the read counts.
        if (!values[i].is_zero()) {
          EXPECT_EQ(from_run.values()[i], Goldilocks(1)) << "row " << i / 75;
        }
      } else {
        EXPECT_EQ(values[i], from_run.values()[i]) << "row " << i / 75 << " column " << col;
      }
    }
  }
}

TEST(Tip5PluginTest, OutputsBecomeTheNextOperationsBoundInputs) {
  std::array<circuit::ExprId, 16> outs;
  // Distinct ids, so that outputs wrapped in the wrong order are noticed.
  for (std::uint32_t i = 0; i < 16; ++i) outs[i] = circuit::ExprId(100 + i);
  const auto ins = wrap_outputs_as_inputs(outs);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(ins[i], outs[i]);
}

TEST(TableLanesTest, DummyTablesAndShapes) {
  // The warning has to pass the log level to reach the captured stderr. Reading the capture also
  // ends it, so the silent cases below start a new one.
  platform::set_log_level(platform::LogLevel::Warn);
  testing::internal::CaptureStderr();
  EXPECT_EQ(reduce_lanes_for_dummy_table("ALU", true, 8), 1u);
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("ALU table holds only dummy operations but lanes=8 > 1. Reducing to lanes=1 to avoid "
                        "recursive verification issues."),
            std::string::npos)
      << warned;
  testing::internal::CaptureStderr();
  // None of these may warn: a dummy table already at one lane, a table with real operations, which
  // keeps its 8, and a dummy table with 0 lanes, which is not raised to 1.
  EXPECT_EQ(reduce_lanes_for_dummy_table("ALU", true, 1), 1u);
  EXPECT_EQ(reduce_lanes_for_dummy_table("ALU", false, 8), 8u);
  EXPECT_EQ(reduce_lanes_for_dummy_table("Public", true, 0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  platform::set_log_level(platform::LogLevel::Off);

  BatchTableInstance inst;
  inst.op_type = "recompose";
  inst.trace = field::RowMajorMatrix<Goldilocks>::zeros(4, 4);
  inst.air = air::make_boxed_air(circuit_air::RecomposeAir({}, 2, 1, false));
  // Differs from the trace's height of 4 on purpose of the check below: the expected shape
  // contains no 5, so it follows from the trace and the AIR. Its 12 is two lanes of six
  // preprocessed columns.
  inst.rows = 5;
  inst.lanes = 2;
  const std::vector<AirShape> shapes = npo_air_shapes(std::span(&inst, 1), circuit::Traces{});
  EXPECT_EQ(shapes, (std::vector<AirShape>{{"recompose", 4, 12, 2, 2}}));
}

}  // namespace
}  // namespace gq::circuit_prover
