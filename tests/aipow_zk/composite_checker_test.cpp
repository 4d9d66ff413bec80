// The composite AIR evaluated on concrete rows: the four builders agree, an idle trace satisfies every
// constraint, and a single changed cell is caught by the group that owns it.

#include "aipow_zk/composite_checker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/trace_alloc.h"
#include "air/air_eval_kernels.h"
#include "air/expression_evaluation.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/trace_row.h"
#include "air/verifier_folder.h"
#include "support/kernels_under_test.h"

namespace gq::aipow_zk {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using platform::ProverProfile;

// Four random rows, a random program and random public values: every constraint is non-zero, so the
// builders are compared on every one.
struct RandomWindow {
  // Evaluates the composite AIR on concrete rows. First a small cyclic window of random cells goes
  // through the scalar, symbolic, packed and verifier evaluations, with the scalar values as the
  // reference for the other three. Then one idle trace, built once and shared, serves as the
  // honest baseline: it must pass, and later cases alter a copy of the trace, the statement or the
  // program and compare the row, group and index of the first failure. As only the first failure
  // is reported, the order of the groups is part of what these tests expect.
  explicit RandomWindow(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto draw = [&] { return Goldilocks(rng() % Goldilocks::order); };
    trace = Trace::zeros(4, composite_width);
    for (Goldilocks& v : trace.values()) v = draw();
    std::vector<Goldilocks> p(4 * program_width);
    for (Goldilocks& v : p) v = draw();
    program = std::make_shared<const ProgramMatrix>(ProgramMatrix(p, program_width));
    for (Goldilocks& v : public_values) v = draw();
    alpha = BinomialExtension(draw(), draw());
  }
  Trace trace;
  std::shared_ptr<const ProgramMatrix> program;
  std::array<Goldilocks, public_values_count> public_values{};
  BinomialExtension alpha;
};

TEST(CompositeEvaluation, FourBuildersAgree) {
  const RandomWindow w(20260101);
  for (const bool fold_mode : {true, false}) {
    SCOPED_TRACE(fold_mode);
    const CompositeFullAir air(w.program, fold_mode, ProverProfile::Specified);
    std::array<std::vector<Goldilocks>, 4> scalar;
    for (std::size_t r = 0; r < 4; ++r) {
      // Row 3 has no successor, so here and below its next row is row 0. Random cells need not
      // satisfy the AIR; the values are only compared between evaluations.
      scalar[r] = composite_row_values(air, w.trace, w.public_values, r);
      ASSERT_EQ(scalar[r].size(), composite_constraint_count(fold_mode));
    }

    // Symbolic: the recorded expressions evaluated on each concrete row.
    air::SymbolicAirBuilder sym(program_width, composite_width, public_values_count, 0, 0, 0, 0);
    air.eval(sym);
    ASSERT_EQ(sym.constraints().size(), scalar[0].size());
    for (std::size_t r = 0; r < 4; ++r) {
      const air::TraceRow row(w.trace.row_slice(r), w.trace.row_slice((r + 1) % 4), w.program->row_slice(r),
                              w.program->row_slice((r + 1) % 4), w.public_values, r, 4);
      for (std::size_t k = 0; k < scalar[r].size(); ++k)
        ASSERT_EQ(air::evaluate(sym.constraints()[k], row), scalar[r][k])
            << "row " << r << " constraint " << k;
    }

    // Packed, through every evaluation kernel this program compares: the four rows repeated to eight
    // points, whole groups of every kernel's lanes.
    std::array<std::vector<Goldilocks>, 8> mains, preps;
    std::vector<air::ProverFolderInputs<Goldilocks>> points;
    for (std::size_t p = 0; p < 8; ++p) {
      // Points 0 to 7 stand for rows 0 1 2 3 0 1 2 3. Each buffer holds the current row first and
      // then the next one, so r must come before n. The buffers live outside the loop, so a point
      // that only views them stays valid while the kernels run.
      const std::size_t r = p % 4, n = (r + 1) % 4;
      for (const std::size_t row : {r, n}) {
        mains[p].insert(mains[p].end(), w.trace.row_slice(row).begin(), w.trace.row_slice(row).end());
        preps[p].insert(preps[p].end(), w.program->row_slice(row).begin(), w.program->row_slice(row).end());
      }
      air::ProverFolderInputs<Goldilocks> in;
      in.main_view = mains[p];
      in.main_width = composite_width;
      in.preprocessed_view = preps[p];
      in.preprocessed_width = program_width;
      in.public_values = w.public_values;
      in.is_first_row = Goldilocks(r == 0);
      in.is_last_row = Goldilocks(r == 3);
      in.is_transition = Goldilocks(r != 3);
      points.push_back(in);
    }
    for (const air::AirEvalKernel<CompositeFullAir>* kernel :
         gq::test::kernels_under_test(air::air_eval_kernels<CompositeFullAir>())) {
      SCOPED_TRACE(kernel->name);
      const std::vector<air::PointConstraintValues> packed =
          air::evaluate_points(*kernel, air, std::span(std::as_const(points)), {}, {scalar[0].size(), 0});
      ASSERT_EQ(packed.size(), 8u);
      for (std::size_t p = 0; p < packed.size(); ++p) ASSERT_EQ(packed[p].base, scalar[p % 4]) << "point " << p;
    }

    // Verifier: row 1's values embedded in the extension, folded with alpha.
    std::vector<BinomialExtension> local(composite_width), next(composite_width), plocal(program_width),
        pnext(program_width);
    // Row 1 is an inner row: its next row is row 2 without wrapping, so both edge selectors are
    // zero and the transition selector is one.
    for (std::size_t c = 0; c < composite_width; ++c) {
      local[c] = BinomialExtension(w.trace.get(1, c));
      next[c] = BinomialExtension(w.trace.get(2, c));
    }
    for (std::size_t c = 0; c < program_width; ++c) {
      plocal[c] = BinomialExtension(w.program->get(1, c));
      pnext[c] = BinomialExtension(w.program->get(2, c));
    }
    air::VerifierFolderInputs vin;
    vin.main_local = local;
    vin.main_next = next;
    vin.preprocessed_local = plocal;
    vin.preprocessed_next = pnext;
    vin.public_values = w.public_values;
    vin.is_first_row = BinomialExtension::zero();
    vin.is_last_row = BinomialExtension::zero();
    vin.is_transition = BinomialExtension(Goldilocks::one());
    vin.alpha = w.alpha;
    air::VerifierFolder verifier(vin);
    air.eval(verifier);
    BinomialExtension expected = BinomialExtension::zero();
    // Horner's rule in constraint order: three values v0, v1, v2 give v0 * alpha^2 + v1 * alpha +
    // v2. The first constraint gets the highest power, so the accumulator matches only if the
    // verifier folds in the same order.
    for (const Goldilocks& v : scalar[1]) expected = expected * w.alpha + BinomialExtension(v);
    EXPECT_EQ(verifier.accumulator(), expected);
  }
}

// The idle trace: range tables, row index and zeros elsewhere; its program and the zero statement.
struct IdleTrace {
  IdleTrace() : trace(alloc_composite_trace(8192)), program(extract_program_columns(trace)) {}
  CompositeFullAir air(bool fold_mode) const {
    return CompositeFullAir(std::make_shared<const ProgramMatrix>(program), fold_mode,
                            ProverProfile::Specified);
  }
  Trace trace;
  // Must stay below trace: members are initialised in declaration order, and the constructor reads
  // the finished trace to extract the program.
  ProgramMatrix program;
  std::vector<Goldilocks> public_values = std::vector<Goldilocks>(public_values_count);
};

const IdleTrace& idle() {
  // Built on first use and then shared by the tests of this process. It is const, so a case that
  // alters anything works on its own copy.
  static const IdleTrace t;
  return t;
}

TEST(CompositeChecker, IdleTraceSatisfiesEveryConstraint) {
  // The later cases depend on this result: if the unaltered trace already failed, the first
  // failure would say nothing about the changed cell.
  for (const bool fold_mode : {true, false}) {
    EXPECT_EQ(find_failing_constraint(idle().air(fold_mode), idle().trace, idle().public_values),
              std::nullopt);
  }
}

// A single cell changed against the honest program and statement: the first failing constraint, by row,
// position and group.
TEST(CompositeChecker, SingleCellTamperingIsCaughtByItsGroup) {
  const std::size_t last = 8191;
  struct Case {
    const char* name;
    std::size_t row;
    std::size_t column;
    std::int64_t value;
    // A rule that ties a row to the next is reported on the earlier row. With row index 101 at row
    // 100, row 99 fails since 101 - (99 + 1) = 1.
    std::size_t failing_row;
    const char* group;
    std::size_t index_in_group;
  };
  // The pair value may step by 0 or 257 while the sign stays put. The honest value at row 10 is
  // -32640 + 2570; one more makes a step of 258 from row 9, and 258 * (258 - 257) is not zero. The
  // small table ending in 65 takes a permitted step of 1 from 64, so only the last-row rule
  // catches it.
  const Case cases[] = {
      {"u8 table skips a value", 5, col::u8_table, 6, 4, "RangeTableChip", 2},
      {"u13 table starts at 1", 0, col::u13_table, 1, 0, "RangeTableChip", 3},
      {"small table ends past its maximum", last, col::i7_table, 65, last, "RangeTableChip", 7},
      {"i8 table steps down", 300, col::i8_table, 126, 299, "RangeTableChip", 11},
      {"pair sign not boolean", 40, col::pair_sign, 2, 39, "I8U8Chip", 3},
      {"pair value steps by 1", 10, col::pair_value, -32640 + 257 * 10 + 1, 9, "I8U8Chip", 7},
      {"row index off by one", 100, col::row_index, 101, 99, "StarkRowChip", 1},
      {"flag of two", 20, col::flag(4), 2, 20, "ControlChip", 4},
      {"flag outside the control word", 20, flag_column(Flag::CompressionStart), 1, 20, "ControlChip", 24},
      {"row id without its limbs", 20, col::control_arg, 5, 20, "ControlChip", 21},
      {"message slot 1 enters the word", 20, col::msg_slot + 1, 1, 20, "ControlChip", 24},
      {"message slot 0 weighs nothing in the word", 20, col::msg_slot, 1, 20, "message slots", 8},
      {"a_id against its limbs", 20, col::a_ids, 3, 20, "program packing", 0},
      {"stripe selector", 20, col::stripe_selector, 1, 20, "program packing", 3},
      {"tile selector part", 20, col::reduce_start, 1, 20, "program packing", 4},
      {"program noise", 20, col::program_noise + 3, 1, 20, "InputChip", 3},
      {"noised word", 20, col::noised_words + 15, 1, 20, "InputChip", 23},
      {"dot sum carried wrong", 21, col::cumsum + 1, 1, 20, "MatmulChip", 3},
      {"final dot sum", last, col::cumsum + 2, 1, last - 1, "MatmulChip", 4},
      {"jackpot word on the last row", last, col::jackpot_words + 3, 1, last, "last-row bindings", 7},
  };
  const IdleTrace& honest = idle();
  const CompositeFullAir air = honest.air(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace t = honest.trace;
    t.get(c.row, c.column) = Goldilocks::from_i64(c.value);
    const std::optional<ConstraintFailure> f = find_failing_constraint(air, t, honest.public_values);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->row, c.failing_row) << describe(*f);
    EXPECT_EQ(f->group, c.group) << describe(*f);
    EXPECT_EQ(f->index_in_group, c.index_in_group) << describe(*f);
  }
}

// The statement side: a public value that the trace does not carry.
TEST(CompositeChecker, PublicValueTampering) {
  struct Case {
    std::size_t public_value;
    const char* group;
    std::size_t index_in_group;
  };
  // The idle cells are 0 and the public value is 1, so the last row gives 0 - 1. The group holds 4
  // places before the jackpot words, so jackpot + 15 lands on index 4 + 15 = 19.
  const Case cases[] = {
      {pv::cumsum + 3, "last-row bindings", 3},
      {pv::jackpot + 15, "last-row bindings", 19},
  };
  const CompositeFullAir air = idle().air(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.public_value);
    std::vector<Goldilocks> pv = idle().public_values;
    pv[c.public_value] = Goldilocks(1);
    const std::optional<ConstraintFailure> f = find_failing_constraint(air, idle().trace, pv);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->row, 8191u);
    EXPECT_EQ(f->group, c.group);
    EXPECT_EQ(f->index_in_group, c.index_in_group);
  }
  // Digests are bound only on their flagged rows: the idle trace has none.
  std::vector<Goldilocks> pv = idle().public_values;
  // A binding of the form flag * (cell - public) is 0 for any public value while the flag is 0.
  // The local vector pv does not hide the namespace here, because a name before :: is looked up
  // among namespaces and types only.
  for (std::size_t i = pv::hash_a; i < public_values_count; ++i) pv[i] = Goldilocks(i);
  EXPECT_EQ(find_failing_constraint(air, idle().trace, pv), std::nullopt);
}

// The program side: a program row that differs from the trace fails the program binding.
TEST(CompositeChecker, ProgramTampering) {
  for (std::size_t l = 0; l < program_width; ++l) {
    SCOPED_TRACE(l);
    ProgramMatrix program = idle().program;
    // Only the program changes, so the trace cell is 1 short of it and the binding leaves -1. The
    // binding reads no next row, so row 77 itself fails. Running through the columns also shows
    // that constraint l of the group belongs to column l.
    program.get(77, l) += Goldilocks(1);
    const CompositeFullAir air(std::make_shared<const ProgramMatrix>(std::move(program)), true,
                               ProverProfile::Specified);
    const std::optional<ConstraintFailure> f =
        find_failing_constraint(air, idle().trace, idle().public_values);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->row, 77u);
    EXPECT_EQ(f->group, "W1 program binding");
    EXPECT_EQ(f->index_in_group, l);
  }
}

TEST(CompositeChecker, Describe) {
  // 3063 is where the W1 group starts, after 82 + 2864 + 117 constraints, which is why the index
  // in the group is 0.
  const ConstraintFailure f{12, 3063, "W1 program binding", 0, Goldilocks(5)};
  EXPECT_EQ(describe(f), "row 12: constraint 3063 (W1 program binding #0) = 5");
}

}  // namespace
}  // namespace gq::aipow_zk
