// The symbolic run of an AIR with 3,000 constraints of degree 1 to 5 over 256 main columns
// (building the recorded trees and inferring the largest degree), and two walks over the
// recorded constraints: rebuilding them in a fresh builder, and evaluating them at a point.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "air/expression_evaluation.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"

namespace gq::air {
namespace {

using field::BinomialExtension;
using field::Goldilocks;

constexpr std::size_t columns = 256;
constexpr std::size_t constraints = 3000;

// Written against any builder type, so the same constraints can be recorded by whichever builder
// is passed. Constraint j depends on j alone, which makes every run identical.
struct SyntheticAir {
  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto local = b.main().local();
    const auto next = b.main().next();
    for (std::size_t j = 0; j < constraints; ++j) {
      // The degree cycles through 1 to 5. For j = 9 it is 5, and the product takes columns 63, 76,
      // 89, 102 and 115; steps of 13 keep the factors of one product distinct.
      const std::size_t degree = 1 + j % 5;
      Expr product = Expr(local[(7 * j) % columns]);
      for (std::size_t d = 1; d < degree; ++d) product = product * Expr(local[(7 * j + 13 * d) % columns]);
      Expr value = product - Expr(next[(3 * j + 1) % columns]) + Expr(Goldilocks(j));
      // Since 4 and 5 share no factor, each way of asserting meets each product degree once in
      // every 20 constraints. The when case multiplies in one more column, and the default case
      // asserts a boolean check on a single column.
      switch (j % 4) {
        case 0:
          b.assert_zero(value);
          break;
        case 1:
          b.when_transition().assert_zero(value);
          break;
        case 2:
          b.when(local[j % columns]).assert_zero(value);
          break;
        default:
          b.assert_bool(local[j % columns]);
          break;
      }
    }
  }
};

void BM_SymbolicRun3000Constraints(benchmark::State& state) {
  for (auto _ : state) {
    // A new builder per iteration, because constraints recorded into an old one would pile up.
    // Only the main width is nonzero, as the AIR reads nothing but main columns.
    SymbolicAirBuilder b(0, columns, 0, 0, 0, 0, 0);
    SyntheticAir{}.eval(b);
    benchmark::DoNotOptimize(max_constraint_degree(b));
  }
  state.SetItemsProcessed(state.iterations() * constraints);
}
BENCHMARK(BM_SymbolicRun3000Constraints)->Unit(benchmark::kMicrosecond);

void BM_RebuildRecordedConstraints(benchmark::State& state) {
  // Recorded once outside the loop, so the timing covers the rebuilding alone.
  SymbolicAirBuilder recorded(0, columns, 0, 0, 0, 0, 0);
  SyntheticAir{}.eval(recorded);
  const SymbolicAirBuilder fresh(0, columns, 0, 0, 0, 0, 0);
  for (auto _ : state) {
    std::size_t degree = 0;
    // Summing the degrees uses every rebuilt expression, so none of the work can be dropped.
    for (const SymbolicExpression& c : recorded.constraints()) degree += rebuild(c, fresh).degree_multiple();
    benchmark::DoNotOptimize(degree);
  }
  state.SetItemsProcessed(state.iterations() * constraints);
}
BENCHMARK(BM_RebuildRecordedConstraints)->Unit(benchmark::kMicrosecond);

void BM_EvaluateRecordedConstraintsAtZeta(benchmark::State& state) {
  SymbolicAirBuilder recorded(0, columns, 0, 0, 0, 0, 0);
  SyntheticAir{}.eval(recorded);
  std::mt19937_64 rng(3);
  // 512 values: the first 256 stand for the current row and the rest for the next. The folder's
  // inputs are views into this vector, so it must outlive them.
  std::vector<BinomialExtension> opened(2 * columns);
  for (auto& v : opened) v = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
  VerifierFolderInputs in;
  in.main_local = std::span(opened).first(columns);
  in.main_next = std::span(opened).subspan(columns);
  // One random value serves for the selectors and alpha, as only the cost matters here and the
  // result is not compared with anything.
  in.is_first_row = in.is_last_row = in.is_transition = in.alpha = opened[0];
  const VerifierFolder folder(in);
  for (auto _ : state) {
    BinomialExtension acc = BinomialExtension::zero();
    // Horner folding in alpha: three constraints c0, c1, c2 would give c0 * alpha^2 + c1 * alpha +
    // c2, so the order of the constraints decides their powers.
    for (const SymbolicExpression& c : recorded.constraints()) acc = acc * in.alpha + evaluate(c, folder);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * constraints);
}
BENCHMARK(BM_EvaluateRecordedConstraintsAtZeta)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gq::air
