/*
 * Checks that one constraint definition means the same thing to each evaluator that runs it.
 * DegreeAir's eval is run on a symbolic builder, which records expressions, on the scalar prover
 * folder, which stores one value per constraint, on the batch kernels, and on the verifier folder,
 * which keeps a single running fold. The recorded expressions serve as the reference, so the
 * results are matched by the order in which constraints were asserted. Further tests fix the
 * recorded shapes, degrees and kinds, the distribution of alpha powers over base and extension
 * constraints, and the aborts of two-row windows.
 */
#include "air/symbolic_air_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "air/air_eval_kernels.h"
#include "air/constraint_alpha_powers.h"
#include "air/expression_evaluation.h"
#include "air/expression_format.h"
#include "air/prover_folder.h"
#include "air/verifier_folder.h"
#include "support/kernels_under_test.h"
#include "test_airs.h"

namespace gq::air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::DegreeAir;

// The four zeros leave out permutation columns, challenges, permutation values and periodic
// values. The order in which eval asserts becomes the constraint index that the tests below rely
// on.
SymbolicAirBuilder degree_air_builder() {
  SymbolicAirBuilder b(DegreeAir::preprocessed_columns, DegreeAir::main_columns, DegreeAir::public_values, 0, 0, 0, 0);
  DegreeAir{}.eval(b);
  return b;
}

TEST(SymbolicAirBuilderTest, CreatesTwoRowsOfVariablesAndEmptyLists) {
  // The variables form one flat list, local row first and next row second, so 2478 columns give
  // 4956 entries. Index 2477 is the last local column and index 2478 the first column of the next
  // row.
  const SymbolicAirBuilder b(22, 2478, 60, 0, 0, 0, 0);
  ASSERT_EQ(b.main_variables().size(), 4956u);
  EXPECT_EQ(b.main_variables()[2478], SymbolicVariable::main(1, 0));
  EXPECT_EQ(b.main_variables()[2477], SymbolicVariable::main(0, 2477));
  EXPECT_EQ(b.main().next()[5], SymbolicVariable::main(1, 5));
  EXPECT_EQ(b.preprocessed().local()[21], SymbolicVariable::preprocessed(0, 21));
  EXPECT_EQ(b.public_values().size(), 60u);
  EXPECT_EQ(b.public_values()[59], SymbolicVariable::public_value(59));
  EXPECT_TRUE(b.permutation_variables().empty());
  EXPECT_TRUE(b.permutation_challenges().empty());
  EXPECT_TRUE(b.permutation_values().empty());
  EXPECT_TRUE(b.periodic_values().empty());
  EXPECT_TRUE(b.constraints().empty());
  EXPECT_TRUE(b.constraint_kinds().empty());

  // The last four arguments are the permutation width, the challenge count, the permutation value
  // count and the periodic count. Each check reads the last valid index of its list, for example
  // challenge 5 of 6.
  const SymbolicAirBuilder l(0, 3, 0, 4, 6, 1, 2);
  EXPECT_EQ(l.permutation().next()[3], SymbolicVariableExt::permutation(1, 3));
  EXPECT_EQ(l.permutation_challenges()[5], SymbolicVariableExt::challenge(5));
  EXPECT_EQ(l.permutation_values()[0], SymbolicVariableExt::permutation_value(0));
  EXPECT_EQ(l.periodic_values()[1], SymbolicVariable::periodic(1));
}

TEST(SymbolicAirBuilderTest, RecordsAssertionsWithTheirShapesKindsAndDegrees) {
  SymbolicAirBuilder b(0, 4, 1, 2, 2, 1, 0);
  const auto local = b.main().local();
  const auto next = b.main().next();
  // assert_bool(x) records x * (x - 1), which is zero only for 0 and 1 and has twice the degree of
  // x.
  b.assert_bool(local[0]);
  b.assert_eq(local[1], next[2]);
  b.assert_zero_ext(SymbolicExpressionExt(SymbolicVariableExt::permutation(0, 1)));
  b.assert_eq_var(local[3], b.public_values()[0]);
  // A condition multiplies the asserted value. IsTransition counts as degree 0, so this stays at
  // degree 1, while IsFirstRow in the next assertion counts as 1 and lifts a product of two
  // columns to degree 3.
  b.when_transition().assert_zero(local[2]);
  b.when_first_row().assert_zero(local[2] * local[3]);
  // The constant 0 as condition folds the whole product to Const(0), yet the constraint is still
  // recorded. Dropping it would move the index of each later constraint and with it the alpha
  // power that constraint gets.
  b.when(SymbolicExpression(Goldilocks(0))).assert_zero(local[1]);
  b.when_last_row().assert_bool(local[0]);
  b.when(local[1]).assert_eq(local[0], local[2]);
  b.when_first_row().assert_zero_ext(SymbolicExpressionExt(SymbolicVariableExt::permutation(0, 0)));
  b.assert_one(local[0]);
  // Two equal constants subtract to Const(0) of degree 0, and this too keeps its place in the
  // list.
  b.assert_eq(SymbolicExpression(Goldilocks(3)), Goldilocks(3));

  const std::vector<std::string> base = {
      "Mul(Main(0, 0), Sub(Main(0, 0), Const(1)))",
      "Sub(Main(0, 1), Main(1, 2))",
      "Sub(Main(0, 3), Public(0))",
      "Mul(IsTransition, Main(0, 2))",
      "Mul(IsFirstRow, Mul(Main(0, 2), Main(0, 3)))",
      "Const(0)",
      "Mul(IsLastRow, Mul(Main(0, 0), Sub(Main(0, 0), Const(1))))",
      "Mul(Main(0, 1), Sub(Main(0, 0), Main(0, 2)))",
      "Sub(Main(0, 0), Const(1))",
      "Const(0)",
  };
  const std::vector<std::size_t> base_degrees = {2, 1, 1, 1, 3, 0, 3, 2, 1, 0};
  // The count must be an ASSERT, because the loop indexes both lists with the same i.
  ASSERT_EQ(b.constraints().size(), base.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(to_string(b.constraints()[i]), base[i]);
    EXPECT_EQ(b.constraints()[i].degree_multiple(), base_degrees[i]);
  }
  ASSERT_EQ(b.ext_constraints().size(), 2u);
  EXPECT_EQ(to_string(b.ext_constraints()[0]), "Permutation(0, 1)");
  // Extension assertions under a condition put the value first.
  EXPECT_EQ(to_string(b.ext_constraints()[1]), "Mul(Permutation(0, 0), Base(IsFirstRow))");
  // The permutation column and the first-row selector each contribute one degree.
  EXPECT_EQ(b.ext_constraints()[1].degree_multiple(), 2u);
  // One kind per assertion in call order, 0 for base and 1 for extension. The twelve calls above
  // are split into two lists, ten base and two extension, and only the kinds still tell that the
  // extension ones were the third and the tenth.
  EXPECT_EQ(std::vector<std::uint8_t>(b.constraint_kinds().begin(), b.constraint_kinds().end()),
            (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(max_constraint_degree(b), 3u);
}

TEST(SymbolicAirBuilderTest, RebuildReExpressesInTheBuildersVariables) {
  const SymbolicAirBuilder recorded = degree_air_builder();
  SymbolicAirBuilder fresh(DegreeAir::preprocessed_columns, DegreeAir::main_columns, DegreeAir::public_values, 0, 0, 0, 0);
  // Both builders have the same widths, so each variable of a recorded constraint has a
  // counterpart in fresh. Comparing the text checks the tree's shape as well as its leaves.
  for (const SymbolicExpression& c : recorded.constraints()) EXPECT_EQ(to_string(rebuild(c, fresh)), to_string(c));
  // Rebuilding folds: a recorded Sub of two constants comes back as one constant.
  const SymbolicExpression unfolded = SymbolicExpression(SymbolicVariable::main(0, 0)) * Goldilocks(0);
  EXPECT_EQ(to_string(rebuild(unfolded, fresh)), "Const(0)");
}

TEST(SymbolicAirBuilderTest, DegreeAirRecordsItsDegreesInOrder) {
  const SymbolicAirBuilder b = degree_air_builder();
  std::vector<std::size_t> degrees;
  for (const SymbolicExpression& c : b.constraints()) degrees.push_back(c.degree_multiple());
  // The largest entry, 5, is what max_constraint_degree must return. The last constraint folded to
  // a constant but still counts, which keeps this list as long as the list of values a folder
  // writes.
  EXPECT_EQ(degrees, (std::vector<std::size_t>{2, 1, 2, 3, 4, 5, 2, 1, 0, 0}));
  EXPECT_EQ(to_string(b.constraints().back()), "Const(0)");
  EXPECT_EQ(max_constraint_degree(b), 5u);
}

// Random inputs of one evaluation point.
struct Point {
  std::vector<Goldilocks> main;  // local then next
  std::vector<Goldilocks> pre;
  std::vector<Goldilocks> publics;
  // The selectors are arbitrary field elements here, not the 0 or 1 of a real row. The evaluators
  // have to agree as polynomials, so the point need not belong to any trace, and a mix-up of two
  // selectors shows up as a difference.
  Goldilocks first, last, transition;
};

// Any 64-bit word is accepted as a field element, including words at or above the field order. The
// draws come in a fixed order from a seeded generator, so a failing trial can be repeated.
Point random_point(std::mt19937_64& rng) {
  Point p;
  for (std::size_t i = 0; i < 2 * DegreeAir::main_columns; ++i) p.main.push_back(Goldilocks(rng()));
  for (std::size_t i = 0; i < 2 * DegreeAir::preprocessed_columns; ++i) p.pre.push_back(Goldilocks(rng()));
  for (std::size_t i = 0; i < DegreeAir::public_values; ++i) p.publics.push_back(Goldilocks(rng()));
  p.first = Goldilocks(rng());
  p.last = Goldilocks(rng());
  p.transition = Goldilocks(rng());
  return p;
}

// The main and preprocessed views each hold two rows back to back; the width tells the folder
// where the next row starts. Inputs not set here keep their defaults.
ProverFolderInputs<Goldilocks> scalar_inputs(const Point& p) {
  ProverFolderInputs<Goldilocks> in;
  in.main_view = p.main;
  in.main_width = DegreeAir::main_columns;
  in.preprocessed_view = p.pre;
  in.preprocessed_width = DegreeAir::preprocessed_columns;
  in.public_values = p.publics;
  in.is_first_row = p.first;
  in.is_last_row = p.last;
  in.is_transition = p.transition;
  return in;
}

TEST(AirEvaluationTest, SymbolicProverAndVerifierEvaluationsAgreeOnRandomData) {
  std::mt19937_64 rng(20240617);
  const SymbolicAirBuilder symbolic = degree_air_builder();
  const auto constraints = symbolic.constraints();
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    // Scalar prover folder against the recorded expressions evaluated on the same folder.
    const Point point = random_point(rng);
    std::vector<Goldilocks> values(constraints.size());
    std::vector<BinomialExtension> ext_values(1);
    ProverFolder<Goldilocks> scalar(scalar_inputs(point), values, ext_values);
    DegreeAir{}.eval(scalar);
    // DegreeAir makes no extension assertions, so the base count equals the constraint index and
    // values[i] belongs to constraints[i].
    EXPECT_EQ(scalar.base_count(), constraints.size());
    EXPECT_EQ(scalar.ext_count(), 0u);
    EXPECT_EQ(scalar.constraint_index(), constraints.size());
    // The folder also supplies the leaves, so the expression is evaluated on exactly the inputs
    // that eval has just used.
    for (std::size_t i = 0; i < constraints.size(); ++i) EXPECT_EQ(values[i], evaluate(constraints[i], scalar)) << i;

    // Every evaluation kernel this program compares gives, point by point, what the scalar folder
    // gives. Eight points: whole groups of every kernel's lanes. Public values are shared by a
    // group.
    std::vector<Point> lanes;
    for (std::size_t l = 0; l < 8; ++l) lanes.push_back(random_point(rng));
    // Points evaluated as one group see one set of public values, so the random ones drawn per
    // point are replaced by those of the first.
    for (Point& l : lanes) l.publics = lanes[0].publics;
    std::vector<ProverFolderInputs<Goldilocks>> inputs;
    std::vector<PointConstraintValues> by_scalar;
    for (const Point& l : lanes) {
      inputs.push_back(scalar_inputs(l));
      // A fresh result per point, with one base slot for each constraint and no extension slots.
      PointConstraintValues v{std::vector<Goldilocks>(constraints.size()), {}};
      ProverFolder<Goldilocks> lane(inputs.back(), v.base, {});
      DegreeAir{}.eval(lane);
      by_scalar.push_back(std::move(v));
    }
    for (const AirEvalKernel<DegreeAir>* kernel :
         gq::test::kernels_under_test(air_eval_kernels<DegreeAir>())) {
      SCOPED_TRACE(kernel->name);
      // The pair at the end sizes the results: as many base values as there are constraints, and
      // no extension values. This matches the layout of by_scalar, so whole results can be
      // compared at once.
      const std::vector<PointConstraintValues> got =
          evaluate_points(*kernel, DegreeAir{}, std::span(std::as_const(inputs)), {}, {constraints.size(), 0});
      ASSERT_EQ(got.size(), by_scalar.size());
      for (std::size_t l = 0; l < got.size(); ++l) EXPECT_EQ(got[l], by_scalar[l]) << "point " << l;
    }

    // Verifier folder at a random extension point against the Horner fold of the recorded
    // expressions evaluated there.
    std::vector<BinomialExtension> main_ext, pre_ext;
    for (std::size_t i = 0; i < 2 * DegreeAir::main_columns; ++i) main_ext.emplace_back(Goldilocks(rng()), Goldilocks(rng()));
    for (std::size_t i = 0; i < 2 * DegreeAir::preprocessed_columns; ++i) {
      pre_ext.emplace_back(Goldilocks(rng()), Goldilocks(rng()));
    }
    VerifierFolderInputs vin;
    // main_ext holds the local row and then the next row, so the first main_columns entries are
    // local and the rest are next.
    vin.main_local = std::span(main_ext).first(DegreeAir::main_columns);
    vin.main_next = std::span(main_ext).subspan(DegreeAir::main_columns);
    // The literal 1 is the number of preprocessed columns. These two splits are right only while
    // DegreeAir has exactly one.
    vin.preprocessed_local = std::span(pre_ext).first(1);
    vin.preprocessed_next = std::span(pre_ext).subspan(1);
    vin.public_values = point.publics;
    vin.is_first_row = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
    vin.is_last_row = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
    vin.is_transition = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
    vin.alpha = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
    VerifierFolder verifier(vin);
    DegreeAir{}.eval(verifier);
    BinomialExtension expected = BinomialExtension::zero();
    // Each step multiplies the sum so far by alpha, so the first constraint ends with the highest
    // power and the last with alpha^0. For DegreeAir's ten constraints the first is weighted by
    // alpha^9. Any change in assertion order changes the result.
    for (const SymbolicExpression& c : constraints) expected = expected * vin.alpha + evaluate(c, verifier);
    EXPECT_EQ(verifier.accumulator(), expected);
  }
}

TEST(AirEvaluationTest, SatisfyingTraceEvaluatesToZeroOnEveryRow) {
  std::mt19937_64 rng(99);
  constexpr std::size_t height = 16;
  std::vector<Goldilocks> trace(height * DegreeAir::main_columns), pre(height);
  Goldilocks a(rng() % 1000);
  const Goldilocks first_a = a;
  // Builds rows that meet the constraints: a, a bit, a^3, a^5, and a last column that must equal
  // a^3 only where the bit is 1. Where the bit is 0 that column is random, so the test also shows
  // that the conditional constraint is switched off there.
  for (std::size_t r = 0; r < height; ++r) {
    const Goldilocks bit(rng() & 1);
    const Goldilocks c = a * a * a;
    Goldilocks* row = &trace[r * DegreeAir::main_columns];
    row[0] = a;
    row[1] = bit;
    row[2] = c;
    row[3] = c * a * a;
    row[4] = bit.is_zero() ? Goldilocks(rng()) : c;
    pre[r] = Goldilocks(r);
    // a moves on only between rows, so after the loop it still holds the value of the last row,
    // which is the second public value.
    if (r + 1 < height) a = a + bit;
  }
  const std::vector<Goldilocks> publics = {first_a, a};
  const std::size_t constraint_count = degree_air_builder().constraints().size();
  for (std::size_t r = 0; r < height; ++r) {
    SCOPED_TRACE(r);
    // The window of the last row wraps round: row 15 is paired with row 0. That pair does not
    // follow the step rule for a, and is_transition = 0 is what keeps it from failing.
    const std::size_t n = (r + 1) % height;
    std::vector<Goldilocks> window(trace.begin() + r * DegreeAir::main_columns, trace.begin() + (r + 1) * DegreeAir::main_columns);
    window.insert(window.end(), trace.begin() + n * DegreeAir::main_columns, trace.begin() + (n + 1) * DegreeAir::main_columns);
    const std::vector<Goldilocks> pre_window = {pre[r], pre[n]};
    ProverFolderInputs<Goldilocks> in;
    in.main_view = window;
    in.main_width = DegreeAir::main_columns;
    in.preprocessed_view = pre_window;
    in.preprocessed_width = 1;
    in.public_values = publics;
    // On a real row the selectors are 0 or 1. Row 0 is first and transition, row 15 is last only,
    // and the rows between are transition only.
    in.is_first_row = Goldilocks(r == 0);
    in.is_last_row = Goldilocks(r + 1 == height);
    in.is_transition = Goldilocks(r + 1 < height);
    std::vector<Goldilocks> values(constraint_count);
    ProverFolder<Goldilocks> folder(in, values, {});
    DegreeAir{}.eval(folder);
    // Without this check, a slot that no assertion had written could pass the zero test below.
    ASSERT_EQ(folder.base_count(), constraint_count);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(values[i].is_zero()) << "constraint " << i;
  }
  // Breaking one cell breaks the row's constraints.
  trace[5 * DegreeAir::main_columns + 2] += Goldilocks(1);
  // Rows 5 and 6 are adjacent in the flat trace, so one range covers the whole window. Row 5 of 16
  // is an inner row, which is why the transition selector is the only one set.
  std::vector<Goldilocks> window(trace.begin() + 5 * DegreeAir::main_columns, trace.begin() + 7 * DegreeAir::main_columns);
  ProverFolderInputs<Goldilocks> in;
  in.main_view = window;
  in.main_width = DegreeAir::main_columns;
  const std::vector<Goldilocks> pre_window = {pre[5], pre[6]};
  in.preprocessed_view = pre_window;
  in.preprocessed_width = 1;
  in.public_values = publics;
  in.is_transition = Goldilocks(1);
  std::vector<Goldilocks> values(constraint_count);
  ProverFolder<Goldilocks> folder(in, values, {});
  DegreeAir{}.eval(folder);
  // Column 2 held a^3 and is now one more, and constraint 3, in recorded order, must notice it.
  EXPECT_FALSE(values[3].is_zero());
}

TEST(ConstraintLayoutTest, DistributesReversedAlphaPowersOverTheInterleavedOrder) {
  const BinomialExtension alpha(Goldilocks(3), Goldilocks(5));
  const std::vector<std::uint8_t> kinds = {0, 0, 1, 0};
  const ConstraintPositions positions = split_constraint_kinds(kinds);
  EXPECT_EQ(positions.base, (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(positions.ext, (std::vector<std::size_t>{2}));
  const std::vector<BinomialExtension> powers = reversed_alpha_powers(alpha, 4);
  // For four constraints the powers run alpha^3, alpha^2, alpha, 1, indexed by overall position.
  // The extension constraint at position 2 therefore gets alpha, and the base constraints at 0, 1
  // and 3 get the other three.
  EXPECT_EQ(powers, (std::vector<BinomialExtension>{alpha * alpha * alpha, alpha * alpha, alpha,
                                                    BinomialExtension::one()}));
  EXPECT_EQ(gather_ext_alpha_powers(powers, positions.ext), std::vector<BinomialExtension>{alpha});
  const auto limbs = decompose_base_alpha_powers(powers, positions.base);
  EXPECT_EQ(limbs[0], (std::vector<Goldilocks>{powers[0].c0, powers[1].c0, powers[3].c0}));
  EXPECT_EQ(limbs[1], (std::vector<Goldilocks>{powers[0].c1, powers[1].c1, powers[3].c1}));

  // The prover's weighted sums equal the verifier's running fold, for random values.
  std::mt19937_64 rng(5);
  const std::vector<std::uint8_t> mixed = {1, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1};
  const ConstraintPositions mp = split_constraint_kinds(mixed);
  const std::vector<BinomialExtension> mixed_powers = reversed_alpha_powers(alpha, mixed.size());
  std::vector<Goldilocks> base_values;
  std::vector<BinomialExtension> ext_values;
  BinomialExtension running = BinomialExtension::zero();
  // Values go to two separate lists by kind, as the prover stores them, while the running fold
  // takes them in their interleaved order, as the verifier sees them.
  for (const std::uint8_t kind : mixed) {
    if (kind == 0) {
      base_values.emplace_back(rng());
      running = running * alpha + BinomialExtension(base_values.back());
    } else {
      ext_values.emplace_back(Goldilocks(rng()), Goldilocks(rng()));
      running = running * alpha + ext_values.back();
    }
  }
  const auto base_limbs = decompose_base_alpha_powers(mixed_powers, mp.base);
  const auto ext_powers = gather_ext_alpha_powers(mixed_powers, mp.ext);
  // A base value v times a power c0 + c1 * X is v * c0 + v * c1 * X. The base part is therefore
  // two base-field dot products, one per limb, with no extension multiplications.
  BinomialExtension folded(Goldilocks::dot_product(base_values, base_limbs[0]),
                           Goldilocks::dot_product(base_values, base_limbs[1]));
  for (std::size_t i = 0; i < ext_values.size(); ++i) folded += ext_values[i] * ext_powers[i];
  EXPECT_EQ(folded, running);
}

using SymbolicAirBuilderDeathTest = ::testing::Test;

TEST_F(SymbolicAirBuilderDeathTest, WindowsRequireExactlyTwoRows) {
  const std::vector<Goldilocks> six(6, Goldilocks(1));
  EXPECT_EQ(RowWindow<Goldilocks>::from_view(six, 3).next().size(), 3u);
  EXPECT_DEATH(RowWindow<Goldilocks>::from_view(std::span(six).first(5), 3),
               "RowWindow::from_view: expected 2 rows \\(2\\*3 elements\\), got 5");
  // A wrong length is reported as a failed equality of the length and twice the width.
  struct ViewCase {
    std::size_t values, width;
    // The report is matched as a regular expression, hence the escaped parentheses and star.
    const char* report;
  };
  const std::vector<Goldilocks> seven(7, Goldilocks(1));
  // One value too few, one too many, and a nonempty view of zero width, which has to be empty.
  for (const ViewCase& c : {ViewCase{5, 3,
                                     "assertion `left == right` failed: RowWindow::from_view: expected 2 rows "
                                     "\\(2\\*3 elements\\), got 5\n  left: 5\n right: 6"},
                            ViewCase{7, 3,
                                     "assertion `left == right` failed: RowWindow::from_view: expected 2 rows "
                                     "\\(2\\*3 elements\\), got 7\n  left: 7\n right: 6"},
                            ViewCase{1, 0,
                                     "assertion `left == right` failed: RowWindow::from_view: expected 2 rows "
                                     "\\(2\\*0 elements\\), got 1\n  left: 1\n right: 0"}}) {
    SCOPED_TRACE(c.values);
    EXPECT_DEATH(RowWindow<Goldilocks>::from_view(std::span(seven).first(c.values), c.width), c.report);
  }
  EXPECT_TRUE(RowWindow<Goldilocks>::from_view(std::span(seven).first(0), 0).local().empty());
  // Six values of width 2 form three rows. This entry point counts rows, where from_view compares
  // lengths.
  EXPECT_DEATH(RowWindow<Goldilocks>::from_two_rows(std::span(six), 2),
               "WindowAccess for RowMajorMatrix requires exactly 2 rows, got 3");
  // A builder without permutation columns has no rows to show, so asking for the window aborts and
  // does not return an empty one.
  const SymbolicAirBuilder no_permutation(0, 2, 0, 0, 0, 0, 0);
  EXPECT_DEATH(no_permutation.permutation(), "WindowAccess for RowMajorMatrix requires exactly 2 rows, got 0");
  const std::vector<BinomialExtension> powers(3, BinomialExtension::one());
  // Index 3 is the first one past the end of three powers.
  const std::vector<std::size_t> beyond = {3};
  EXPECT_DEATH(gather_ext_alpha_powers(powers, beyond), "index out of bounds");
  EXPECT_DEATH(decompose_base_alpha_powers(powers, beyond), "index out of bounds");
}

}  // namespace
}  // namespace gq::air
