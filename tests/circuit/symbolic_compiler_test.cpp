/*
 * Checks that symbolic AIR constraints compiled into circuit expressions give the same value as
 * direct evaluation. check_fold_matches_verifier evaluates an AIR on the same random openings
 * through VerifierFolder and through a compiled circuit, then compares the two accumulators. The
 * smaller tests start from small_context and inspect the builder's expressions without running a
 * circuit: which leaf maps to which target, what folds, what is shared and what aborts. A memo
 * carried from one compile call to the next is what lets trees share compiled nodes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "air/air.h"
#include "air/logup_constraints.h"
#include "air/lookup.h"
#include "air/symbolic_air_builder.h"
#include "air/test_airs.h"
#include "air/verifier_folder.h"
#include "circuit/symbolic/compiler.h"
#include "circuit_test_support.h"
#include "stark/test_airs.h"

namespace gq::circuit {
namespace {

using air::SymbolicExpression;
using air::SymbolicExpressionExt;
using air::SymbolicVariable;
using air::SymbolicVariableExt;
using field::BinomialExtension;
using field::Goldilocks;
using test::ext;

using test::random_ext;

std::vector<ExtField> random_exts(std::mt19937_64& rng, std::size_t n) {
  std::vector<ExtField> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(random_ext(rng));
  return v;
}

// Random opened values of one instance, and the same values as circuit inputs.
struct Opening {
  // The lengths follow SymbolicBuilderSizes, so a part that the AIR does not use is an empty
  // vector. The public values are base field elements for the folder and are lifted to ExtField
  // for the circuit.
  std::vector<ExtField> main_local, main_next, pre_local, pre_next, periodic, perm_local, perm_next,
      challenges, perm_values;
  std::vector<Goldilocks> publics;
  ExtField first, last, transition, alpha;
};

// The openings need not come from a real trace: both sides evaluate the same polynomials and so
// have to agree at arbitrary points. The seed fixes all values, which makes a failure repeatable.
template <class A>
void check_fold_matches_verifier(const A& air, std::uint64_t seed) {
  // The symbolic run with the AIR's lookups, as the verifier circuit compiles it.
  air::SymbolicAirBuilder probe(air::air_symbolic_sizes(air));
  // This first evaluation only records the AIR's lookups. Their number enters the sizes, so a
  // second builder with those sizes is needed before the constraints can be evaluated together
  // with the lookups.
  air.eval(probe);
  const std::vector<air::Lookup> lookups =
      air::collect_air_lookups(probe.lookup_interactions(), probe.local_lookups());
  const air::SymbolicBuilderSizes sizes =
      air::with_lookup_sizes(air::air_symbolic_sizes(air), lookups.size());
  air::SymbolicAirBuilder symbolic(sizes);
  air::eval_air_with_lookups(air, symbolic, lookups);

  std::mt19937_64 rng(seed);
  Opening o;
  o.main_local = random_exts(rng, sizes.main_width);
  o.main_next = random_exts(rng, sizes.main_width);
  o.pre_local = random_exts(rng, sizes.preprocessed_width);
  o.pre_next = random_exts(rng, sizes.preprocessed_width);
  o.periodic = random_exts(rng, sizes.num_periodic_columns);
  o.perm_local = random_exts(rng, sizes.permutation_width);
  o.perm_next = random_exts(rng, sizes.permutation_width);
  o.challenges = random_exts(rng, sizes.num_permutation_challenges);
  o.perm_values = random_exts(rng, sizes.num_permutation_values);
  for (std::size_t i = 0; i < sizes.num_public_values; ++i) o.publics.emplace_back(rng());
  o.first = random_ext(rng);
  o.last = random_ext(rng);
  o.transition = random_ext(rng);
  o.alpha = random_ext(rng);

  // The inputs go in by position and many neighbours have the same type, so two swapped entries
  // would still compile.
  air::VerifierFolder folder(air::VerifierFolderInputs{
      o.main_local, o.main_next, o.pre_local, o.pre_next, o.periodic, o.publics, o.first, o.last,
      o.transition, o.alpha, o.perm_local, o.perm_next, o.challenges, o.perm_values});
  air::eval_air_with_lookups(air, folder, lookups);

  CircuitBuilder b;
  std::vector<ExtField> privates;
  // Allocates private inputs and appends their values in one step, which keeps the n-th input and
  // the n-th value together. A private allocation made outside this lambda would shift the values
  // of all later inputs.
  auto take = [&](const std::vector<ExtField>& values) {
    privates.insert(privates.end(), values.begin(), values.end());
    return b.alloc_private_inputs(values.size());
  };
  SymbolicCompileContext context;
  context.targets.main_local = take(o.main_local);
  context.targets.main_next = take(o.main_next);
  context.targets.preprocessed_local = take(o.pre_local);
  context.targets.preprocessed_next = take(o.pre_next);
  context.targets.periodic_values = take(o.periodic);
  context.targets.permutation_local = take(o.perm_local);
  context.targets.permutation_next = take(o.perm_next);
  context.targets.challenges = take(o.challenges);
  context.targets.permutation_values = take(o.perm_values);
  context.is_first_row = take({o.first})[0];
  context.is_last_row = take({o.last})[0];
  context.is_transition = take({o.transition})[0];
  const ExprId alpha = take({o.alpha})[0];
  context.targets.public_values = b.alloc_public_inputs(o.publics.size());
  std::vector<ExtField> publics;
  for (const Goldilocks v : o.publics) publics.emplace_back(v);

  // The fold in the global constraint order: acc := acc * alpha + c.
  SymbolicMemo base_memo;
  SymbolicMemo ext_memo;
  // Starting from zero, three constraints give c0 * alpha^2 + c1 * alpha + c2, so the order
  // decides which power of alpha each one gets.
  ExprId acc = b.add_const(ExtField::zero());
  std::size_t base_i = 0;
  std::size_t ext_i = 0;
  // Base and extension constraints are kept in two lists, and constraint_kinds holds their common
  // order, with 0 for base. Each index advances only on its own kind: kinds 0, 1, 0 take base 0,
  // extension 0, base 1.
  for (const std::uint8_t kind : symbolic.constraint_kinds()) {
    const ExprId c =
        kind == 0 ? compile_symbolic_expression(context, symbolic.constraints()[base_i++], b, base_memo)
                  : compile_symbolic_expression_ext(context, symbolic.ext_constraints()[ext_i++], b,
                                                    base_memo, ext_memo);
    acc = b.add(b.mul(acc, alpha), c);
  }
  const Circuit circuit = test::build_or_die(std::move(b));
  const auto traces = test::run_circuit(circuit, publics, privates);
  ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
  EXPECT_EQ(test::value_of(circuit, *traces, acc), folder.accumulator());
  // Random openings are not expected to satisfy the constraints. If both accumulators were zero,
  // the comparison above would say little.
  EXPECT_FALSE(folder.accumulator().is_zero());
}

TEST(SymbolicCompilerTest, FoldMatchesTheVerifierFolder) {
  // A failed ASSERT inside the helper leaves only the helper, so the remaining AIRs still run; the
  // nested traces tell which seed and AIR failed.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    {
      SCOPED_TRACE("DegreeAir (preprocessed, publics, selectors)");
      check_fold_matches_verifier(air::test::DegreeAir{}, seed);
    }
    {
      SCOPED_TRACE("ProducerAir (LogUp, two global buses)");
      check_fold_matches_verifier(air::test::ProducerAir{}, seed);
    }
    {
      SCOPED_TRACE("ConsumerAir (LogUp with a local lookup)");
      check_fold_matches_verifier(air::test::ConsumerAir{}, seed);
    }
    {
      SCOPED_TRACE("PeriodicAir");
      check_fold_matches_verifier(stark::test::PeriodicAir{}, seed);
    }
    {
      SCOPED_TRACE("FibonacciAir");
      check_fold_matches_verifier(stark::test::FibonacciAir{}, seed);
    }
  }
}

// Two main columns, one periodic column and one public value. The preprocessed and permutation
// targets stay empty, and the three selectors share one input, which is enough because no tree
// compiled against this context uses them.
SymbolicCompileContext small_context(CircuitBuilder& b) {
  SymbolicCompileContext context;
  context.targets.main_local = b.alloc_private_inputs(2);
  context.targets.main_next = b.alloc_private_inputs(2);
  context.targets.periodic_values = b.alloc_private_inputs(1);
  context.targets.public_values = b.alloc_public_inputs(1);
  context.is_first_row = b.alloc_private_inputs(1)[0];
  context.is_last_row = context.is_first_row;
  context.is_transition = context.is_first_row;
  return context;
}

TEST(SymbolicCompilerTest, LeavesAndFolding) {
  CircuitBuilder b;
  const SymbolicCompileContext context = small_context(b);
  SymbolicMemo memo;
  SymbolicMemo ext_memo;
  // The builder gives equal constants one ExprId, so adding 9 again yields the id to compare with.
  EXPECT_EQ(compile_symbolic_expression(context, SymbolicExpression(Goldilocks(9)), b, memo),
            b.add_const(ext(9)));
  // P is zero in the field and so becomes the fixed zero constant, ExprId 0.
  EXPECT_EQ(compile_symbolic_expression(context, SymbolicExpression(Goldilocks(test::P)), b, memo),
            ExprId{0});
  // The memo keys on node addresses: every compiled tree stays alive while the memo is used.
  const SymbolicExpression x(SymbolicVariable::main(0, 1));
  const SymbolicExpression neg_x = -x;
  const ExprId neg = compile_symbolic_expression(context, neg_x, b, memo);
  // A negation has no expression kind of its own in the result: -x becomes 0 - x.
  EXPECT_EQ(std::get<SubExpr>(b.expr(neg)).lhs, ExprId{0});
  EXPECT_EQ(std::get<SubExpr>(b.expr(neg)).rhs, context.targets.main_local[1]);
  // x - x over two separate leaves of one variable folds to zero.
  const SymbolicExpression x_minus_x =
      SymbolicExpression::sub(x, SymbolicExpression(SymbolicVariable::main(0, 1)));
  // The two leaves are different nodes, so the memo does not link them. Both resolve to
  // main_local[1], and the equal operands are what allows the fold.
  EXPECT_EQ(compile_symbolic_expression(context, x_minus_x, b, memo), ExprId{0});
  // Periodic and public variables ignore the row offset.
  EXPECT_EQ(compile_symbolic_expression(
                context, SymbolicExpression(SymbolicVariable{air::VariableKind::Periodic, 1, 0}), b, memo),
            context.targets.periodic_values[0]);
  EXPECT_EQ(compile_symbolic_expression(
                context, SymbolicExpression(SymbolicVariable{air::VariableKind::Public, 1, 0}), b, memo),
            context.targets.public_values[0]);
  // For main columns the offset selects the row, so offset 1 reads main_next.
  EXPECT_EQ(compile_symbolic_expression(context, SymbolicExpression(SymbolicVariable::main(1, 0)), b, memo),
            context.targets.main_next[0]);
  // A negated extension constant folds to its constant.
  const SymbolicExpressionExt neg_const = SymbolicExpressionExt::neg(SymbolicExpressionExt(ext(3, 4)));
  EXPECT_EQ(compile_symbolic_expression_ext(context, neg_const, b, memo, ext_memo),
            b.add_const(ext(test::P - 3, test::P - 4)));
}

TEST(SymbolicCompilerTest, SharedNodesCompileOnce) {
  CircuitBuilder b;
  const SymbolicCompileContext context = small_context(b);
  const SymbolicExpression x(SymbolicVariable::main(0, 0));
  const SymbolicExpression y(SymbolicVariable::main(0, 1));
  const SymbolicExpression shared = x * y + x;
  const SymbolicExpression first = shared * shared;
  const SymbolicExpression second = shared - y;
  SymbolicMemo memo;
  compile_symbolic_expression(context, first, b, memo);
  // Taken once x * y + x and its square are in the builder. Compiling shared again is a memo hit
  // and adds nothing, and shared - y adds just the subtraction.
  const std::size_t size = b.exprs().size();
  EXPECT_EQ(memo.count(shared.node_id()), 1u);
  compile_symbolic_expression(context, shared, b, memo);
  EXPECT_EQ(b.exprs().size(), size);
  compile_symbolic_expression(context, second, b, memo);
  EXPECT_EQ(b.exprs().size(), size + 1);
}

TEST(SymbolicCompilerTest, DeepTreesNeedNoRecursion) {
  CircuitBuilder b;
  const SymbolicCompileContext context = small_context(b);
  SymbolicExpression e(SymbolicVariable::main(0, 0));
  const SymbolicExpression y(SymbolicVariable::main(0, 1));
  // The chain is 200000 additions deep on its left side. One call per level could exhaust the
  // stack, and e, destroyed at the end of the test, puts its destructor to the same depth.
  for (int i = 0; i < 200000; ++i) e = SymbolicExpression::add(std::move(e), y);
  SymbolicMemo memo;
  const ExprId id = compile_symbolic_expression(context, e, b, memo);
  // The root is the addition made last, so its right side is y, main column 1.
  EXPECT_EQ(std::get<AddExpr>(b.expr(id)).rhs, context.targets.main_local[1]);
}

TEST(SymbolicCompilerTest, MalformedTreesAbort) {
  CircuitBuilder b;
  const SymbolicCompileContext context = small_context(b);
  SymbolicMemo memo;
  // Only offsets 0 and 1 have targets; offset 2 would be a third row.
  EXPECT_DEATH(
      compile_symbolic_expression(context, SymbolicExpression(SymbolicVariable::main(2, 0)), b, memo),
      "Cannot have expressions involving more than two rows.");
  // Column 5 lies past the two main columns of small_context.
  EXPECT_DEATH(
      compile_symbolic_expression(context, SymbolicExpression(SymbolicVariable::main(0, 5)), b, memo),
      "index out of bounds");
}

}  // namespace
}  // namespace gq::circuit
