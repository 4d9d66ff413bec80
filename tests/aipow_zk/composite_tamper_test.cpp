// One changed cell of an honest composite trace: the wrapper, binding and inline-group constraint
// that owns the cell turns non-zero on its row, and every lookup bus whose tuple or multiplicity the
// cell is names the tuple that no longer balances.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "aipow_zk/canonical_layout.h"
#include "aipow_zk/composite_checker.h"
#include "aipow_zk/composite_multiplicities.h"
#include "aipow_zk/composite_public_inputs.h"
#include "aipow_zk/control_flags.h"
#include "statement_test_support.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;
using platform::ProverProfile;

// An honest trace (multiplicities not yet filled), its program and statement.
struct Honest {
  // The trace is built first and the rest is read out of it: the program columns, the public
  // values and the layout. Later cases change a copy of the trace but keep this program and
  // statement, so a changed cell is judged against the honest ones.
  Honest(const test::Job& job, ProverProfile p) : instance(test::make_instance(job, p, 31)), profile(p) {
    const std::uint64_t height = test::height_for(instance.witness);
    auto built = build_composite_trace(instance.witness, height);
    EXPECT_TRUE(built) << built.error();
    trace = std::move(built->trace);
    fold_mode = built->fold_mode;
    program = std::make_shared<const ProgramMatrix>(extract_program_columns(trace));
    public_values = read_public_inputs_from_trace(trace).to_public_values();
    // The layout function must follow the fold mode the builder reported. With the other one, rows
    // such as work_start or fold_start would not describe this trace and the cases would change
    // cells they do not mean.
    auto l = fold_mode ? schedule_layout(job.params, job.schedules, height)
                       : schedule_layout_rb(job.params, job.schedules, height);
    EXPECT_TRUE(l) << l.error();
    layout = *l;
  }
  CompositeFullAir air() const { return CompositeFullAir(program, fold_mode, profile); }
  std::uint64_t last() const { return trace.height() - 1; }
  // The first row where column `c` holds 1 (and column `next_c` of the next row, when given).
  std::uint64_t first_row(std::size_t c, std::optional<std::size_t> next_c = std::nullopt) const {
    // The loop stops one row early because the two-column form reads row r + 1. The last row is
    // therefore never returned, even when only one column is asked for.
    for (std::uint64_t r = 0; r + 1 < trace.height(); ++r) {
      if (trace.get(r, c) == Goldilocks::one() && (!next_c || trace.get(r + 1, *next_c) == Goldilocks::one()))
        return r;
    }
    ADD_FAILURE() << "no row with column " << c << " set";
    return 0;
  }

  // The witness inside holds views of the matrices next to it. Copying an Honest copies the
  // instance, whose copy constructor points those views at the new matrices.
  test::Instance instance;
  ProverProfile profile;
  Trace trace;
  bool fold_mode = false;
  std::shared_ptr<const ProgramMatrix> program;
  std::vector<Goldilocks> public_values;
  CanonicalLayout layout;
};

// Here k / rank = 256 / 32 = 8 stripes, which gives fold mode. Rows 1 and 5 of A cover bytes 256
// to 511 and 1280 to 1535, so the opening touches two 1024-byte chunks.
const test::Job sub_block_job{"sub-block-major", {8, 256, 4, 32, 2, 0}, {{1, 5}, {0, 3}}};
// With k / rank = 2048 / 16 = 128 stripes the builder leaves fold mode, and the tile accumulation
// and reduction rows appear.
const test::Job stripe_major_job{"stripe-major", {4, 2048, 4, 16, 2, 0}, {{0, 1, 2, 3}, {2, 3}}};

// The trace is built on the first call and shared by the tests after that, so it is const and each
// case works on its own copy. Building it inside the function also puts it after the
// initialization of the job constants above.
const Honest& sub_block() {
  static const Honest h(sub_block_job, ProverProfile::Hardened);
  return h;
}
const Honest& stripe_major() {
  static const Honest h(stripe_major_job, ProverProfile::Specified);
  return h;
}

// The value of constraint `index` of `group` on row `row`.
Goldilocks constraint_value(const Honest& h, const Trace& trace, std::uint64_t row, std::string_view group,
                            std::size_t index) {
  // The row is evaluated with the program and public values of `h` but the cells of `trace`, which
  // may be a changed copy.
  const std::vector<Goldilocks> values = composite_row_values(h.air(), trace, h.public_values, row);
  // Group offsets depend on the fold mode. g.first turns an index within the group into a position
  // in the flat list of values; at() bounds only that whole list, so a case's index must lie
  // inside its group.
  for (const ConstraintGroup& g : composite_constraint_groups(h.fold_mode)) {
    if (g.name == group) return values.at(g.first + index);
  }
  // A misspelt group name fails here, and the zero returned then also fails the non-zero check in
  // expect_caught.
  ADD_FAILURE() << "no group " << group;
  return Goldilocks::zero();
}

// The row is a function because it depends on the layout or on flags in the trace, which are known
// only once the Honest is built.
struct ConstraintCase {
  const char* name;
  std::function<std::uint64_t(const Honest&)> row;
  std::size_t column;
  const char* group;
  std::size_t index;
};

// The constraint must be zero on the honest row first, otherwise a non-zero value afterwards would
// prove nothing. The ASSERT leaves only this helper, so the caller's loop goes on to its next
// case.
void expect_caught(const Honest& h, const ConstraintCase& c) {
  SCOPED_TRACE(c.name);
  const std::uint64_t row = c.row(h);
  ASSERT_EQ(constraint_value(h, h.trace, row, c.group, c.index), Goldilocks::zero());
  Trace t = h.trace;
  t.get(row, c.column) += Goldilocks::one();
  EXPECT_NE(constraint_value(h, t, row, c.group, c.index), Goldilocks::zero());
}

TEST(CompositeTamper, WrapperAndBindingsOfTheSubBlockMajorLayout) {
  using L = const Honest&;
  // Rows are given relative to section ends. A compression takes eight rows, so a_open_end - 8 is
  // the first row of the last one in A's opening and a_open_end - 1 holds its output. The two key
  // pins stand one and two rows after b_open_end.
  const ConstraintCase cases[] = {
      {"W1: an id against the program", [](L h) { return h.layout.work_start; }, col::a_ids, "W1 program binding", 11},
      {"W2: a keyed compression's chaining value", [](L h) { return h.layout.a_open_end - 8; }, col::cv_in + 3,
       "W2 job-key pins", 3},
      {"W3: the final fold state", [](L h) { return h.last(); }, col::fold_state + 5, "W3 jackpot words", 5},
      {"W5: a jackpot message word", [](L h) { return h.layout.jackpot_start; }, col::message + 2,
       "W5 message from fold", 2},
      {"W6: a fold input word", [](L h) { return h.layout.fold_start; }, col::fold_word, "W6 fold input", 0},
      {"operand packing: an A word", [](L h) { return h.layout.work_start; }, col::a_packed + 1, "operand packing", 1},
      {"operand packing: a B word", [](L h) { return h.layout.work_start + 1; }, col::b_packed + 7, "operand packing",
       15},
      {"digest: hash_a", [](L h) { return h.layout.a_open_end - 1; }, col::cv_out, "digest bindings", 0},
      {"digest: hash_b", [](L h) { return h.layout.b_open_end - 1; }, col::cv_out + 1, "digest bindings", 4},
      {"digest: hash_jackpot", [](L h) { return h.last(); }, col::cv_out + 6, "digest bindings", 20},
      {"digest: job key pin", [](L h) { return h.layout.b_open_end + 1; }, col::cv_in + 2, "digest bindings", 30},
      {"digest: commitment pin", [](L h) { return h.layout.b_open_end + 2; }, col::cv_in + 4, "digest bindings", 37},
      {"digest: the jackpot block's key", [](L h) { return h.last(); }, col::cv_in + 7, "digest bindings", 47},
      {"message packing: a byte lane", [](L) { return std::uint64_t{0}; }, col::u8_lanes + 13, "message packing", 3},
      {"input: a lane of a noised word", [](L) { return std::uint64_t{0}; }, col::input_lanes + 20, "InputChip", 13},
      {"last row: a dot sum", [](L h) { return h.last(); }, col::cumsum + 1, "last-row bindings", 1},
      {"matmul: a lane of the first dot product", [](L h) { return h.layout.work_start; }, col::a_lanes, "MatmulChip",
       2},
  };
  for (const ConstraintCase& c : cases) expect_caught(sub_block(), c);
}

TEST(CompositeTamper, TileBindingsOfTheStripeMajorLayout) {
  using L = const Honest&;
  // The rows are found by their selector columns instead of layout offsets. W7 links a reduction
  // row to the fold row below it, so its case asks for reduce_active on row r and fold_row_flag on
  // row r + 1.
  const ConstraintCase cases[] = {
      {"tile product", [](L h) { return h.first_row(col::accum_active); }, col::accum_prod, "tile bindings", 0},
      {"tile read-out", [](L h) { return h.first_row(col::reduce_active); }, col::reduce_word + 2, "tile bindings", 6},
      {"W7: the reduction's output word", [](L h) { return h.first_row(col::reduce_active, col::fold_row_flag); },
       col::xor_out, "W7 tile-reduce to fold", 0},
  };
  for (const ConstraintCase& c : cases) expect_caught(stripe_major(), c);
}

// The program may not set flag 11 off a compression's first row (W4), even where every other
// constraint agrees with it.
TEST(CompositeTamper, JackpotBlockStartNeedsACompressionStart) {
  const Honest& h = sub_block();
  const std::uint64_t row = h.layout.b_open_end;  // an idle row
  Trace t = h.trace;
  t.get(row, flag_column(Flag::MessageFromFold)) = Goldilocks::one();
  // Flag 11 has weight 2^11 = 2048 in the control word. Adding it keeps the word equal to the sum
  // of its parts, so the decomposition in ControlChip still vanishes.
  t.get(row, col::control_word) += Goldilocks(std::uint64_t{1} << static_cast<unsigned>(Flag::MessageFromFold));
  ProgramMatrix program = *h.program;
  // The program takes the word after it was changed above, so the binding of trace to program
  // agrees as well and W4 is left as the constraint that objects.
  program.get(row, prog::control_word) = t.get(row, col::control_word);
  // The copy gets its own program pointer; the shared instance keeps the honest program for the
  // other tests.
  Honest forged = h;
  forged.program = std::make_shared<const ProgramMatrix>(std::move(program));
  EXPECT_EQ(constraint_value(forged, t, row, "ControlChip", 24), Goldilocks::zero());
  EXPECT_EQ(constraint_value(forged, t, row, "W1 program binding", 0), Goldilocks::zero());
  EXPECT_NE(constraint_value(forged, t, row, "W4 jackpot block start", 0), Goldilocks::zero());
}

// Unlike a constraint case, a lookup case brings its own change, because a range bus needs a value
// just outside its table and adding one would often stay inside.
struct LookupCase {
  const char* name;
  std::function<std::uint64_t(const Honest&)> row;
  std::size_t column;
  std::function<Goldilocks(Goldilocks)> change;
  bool after_filling;  // a multiplicity: changed after the counts are written
  const char* bus;
};

TEST(CompositeTamper, EveryLookupBusCatchesItsCells) {
  using L = const Honest&;
  // Adding 256 puts a byte lane past 255 whatever it held. Where the old value is of no use, set()
  // gives the first value out of range: 8192 for 13 bits, 65 for -64..64, 128 for a signed byte.
  const auto add = [](std::int64_t d) { return [d](Goldilocks v) { return v + Goldilocks::from_i64(d); }; };
  const auto set = [](std::int64_t x) { return [x](Goldilocks) { return Goldilocks::from_i64(x); }; };
  // A signed lane one step towards zero stays in range but leaves its byte twin behind.
  const auto toward_zero = [](Goldilocks v) {
    // A lane of -3 becomes -2 while its byte stays 253, a pair the table does not have. Zero
    // counts as not positive and moves to 1.
    return v + Goldilocks::from_i64(field_to_signed(v) > 0 ? -1 : 1);
  };
  const LookupCase cases[] = {
      {"a byte lane past 255", [](L) { return std::uint64_t{0}; }, col::u8_lanes + 7, add(256), false, "urange8"},
      {"a limb past 13 bits", [](L h) { return h.layout.b_open_end; }, col::arg_lo, set(8192), false, "urange13"},
      {"a noise lane past 64", [](L) { return std::uint64_t{0}; }, col::noise_lanes + 3, set(65), false, "irange7p1"},
      {"an operand lane past 127", [](L h) { return h.layout.work_start; }, col::b_lanes + 4, set(128), false,
       "irange8"},
      {"a signed lane without its byte", [](L) { return std::uint64_t{0}; }, col::input_lanes + 5, toward_zero, false,
       "i8u8"},
      {"a packed operand word", [](L h) { return h.layout.work_start; }, col::a_packed, add(1), false,
       "noised_packed"},
      {"an operand id", [](L h) { return h.layout.work_start + 1; }, col::b_ids + 3, add(1), false, "noised_packed"},
      {"a routed chaining value", [](L h) { return h.first_row(flag_column(Flag::CvRouted)); }, col::cv_in, add(1),
       false, "cv_routing"},
      {"a parent's left child words", [](L h) { return h.first_row(flag_column(Flag::LeftChildCv)); }, col::message + 1,
       add(1), false, "cv_routing"},
      {"a parent's right child words", [](L h) { return h.first_row(flag_column(Flag::RightChildCv)); },
       col::message + 15, add(1), false, "cv_routing"},
      {"a byte count", [](L) { return std::uint64_t{5}; }, col::u8_mult, add(1), true, "urange8"},
      {"a pair count", [](L) { return std::uint64_t{140}; }, col::pair_mult, add(1), true, "i8u8"},
      {"a noised group count", [](L) { return std::uint64_t{0}; }, col::noised_packed_mult + 6, add(1), true,
       "noised_packed"},
      {"a chaining value count", [](L h) { return h.layout.a_open_end - 1; }, col::cv_routing_mult, add(1), true,
       "cv_routing"},
  };
  const Honest& h = sub_block();
  // placeholder
  const CompositeFullAir air = h.air();
  {
    // The honest trace must balance once its counts are filled, or the imbalances below would say
    // nothing about the changed cells.
    Trace honest = h.trace;
    fill_lookup_multiplicities(honest, h.profile);
    ASSERT_EQ(find_lookup_imbalance(air, honest, h.public_values), std::nullopt);
  }
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Trace t = h.trace;
    const std::uint64_t row = c.row(h);
    // A changed count has to come after filling, which writes the same columns. A changed lookup
    // cell comes before it, so the counts are taken from the changed trace and an imbalance is not
    // merely the result of stale counts.
    if (c.after_filling) fill_lookup_multiplicities(t, h.profile);
    t.get(row, c.column) = c.change(t.get(row, c.column));
    if (!c.after_filling) fill_lookup_multiplicities(t, h.profile);
    const std::optional<std::string> imbalance = find_lookup_imbalance(air, t, h.public_values);
    // This ASSERT is in the test body, so a missed case ends the whole test; it also guards the
    // dereference below.
    ASSERT_TRUE(imbalance.has_value());
    // The quotes belong to the searched text, so the bus name has to match as a whole and not as
    // part of a longer one.
    EXPECT_NE(imbalance->find(std::string("global lookup '") + c.bus + "'"), std::string::npos) << *imbalance;
  }
}

}  // namespace
}  // namespace gq::aipow_zk
