// The in-circuit fold of FRI rows against the native fold: assembled rows, folded values (also
// at a challenge equal to a row point), fold points, the final point and the final polynomial.

#include <gtest/gtest.h>

#include <random>

#include "circuit/circuit_test_support.h"
#include "field/bit_reverse.h"
#include "fri/fold.h"
#include "recursion/fri_fold.h"
#include "recursion/fri_verifier.h"

namespace gq::recursion {
namespace {

using circuit::test::build_or_die;
using circuit::test::run_circuit;
using circuit::test::value_of;
using field::BinomialExtension;
using field::Goldilocks;

// Braced initialisation evaluates left to right, so the two coefficients take the generator's
// words in a fixed order and a seed reproduces the same element everywhere.
BinomialExtension random_ext(std::mt19937_64& rng) { return {Goldilocks(rng()), Goldilocks(rng())}; }

// Private inputs with their values, for circuits whose expressions are read back after a run.
struct Inputs {
  // The builder and the value list must grow together: add allocates one private input and records
  // its value in the same call, so position k in values belongs to the k-th input. Allocating
  // directly on the builder would shift every later value.
  CircuitBuilder builder;
  std::vector<circuit::ExtField> values;
  ExprId add(const circuit::ExtField& v) {
    values.push_back(v);
    return builder.alloc_private_inputs(1)[0];
  }
  // Bits are added lowest first. For example, value 6 with count 3 adds the inputs 0, 1, 1.
  std::vector<ExprId> add_bits(std::size_t value, std::size_t count) {
    std::vector<ExprId> bits;
    for (std::size_t b = 0; b < count; ++b) bits.push_back(add(circuit::base_value((value >> b) & 1)));
    return bits;
  }
};

// Covers every position for rows of 2 to 32 values. The siblings keep their order and the current
// value is inserted between them: with la 2 and position 1, siblings 1, 2, 3 give the row 1, 1000,
// 2, 3.
TEST(FriFold, AssembledRowHoldsTheCurrentValueAtItsPosition) {
  for (std::size_t la = 1; la <= 5; ++la) {
    const std::size_t size = std::size_t{1} << la;
    for (std::size_t q = 0; q < size; ++q) {
      SCOPED_TRACE(testing::Message() << "la " << la << " position " << q);
      Inputs in;
      const ExprId current = in.add(circuit::base_value(1000));
      std::vector<ExprId> siblings;
      for (std::size_t j = 0; j + 1 < size; ++j) siblings.push_back(in.add(circuit::base_value(j + 1)));
      const auto bits = in.add_bits(q, la);
      const auto row = assemble_fold_row_circuit(in.builder, current, siblings, bits, la);
      const auto circuit = build_or_die(std::move(in.builder));
      auto traces = run_circuit(circuit, {}, in.values);
      ASSERT_TRUE(traces.has_value());
      for (std::size_t j = 0; j < size; ++j) {
        // Before the position, entry j is sibling j with value j + 1. After it, the siblings have
        // moved up one place, so entry j is sibling j - 1 with value j.
        const std::uint64_t expected = j == q ? 1000 : j < q ? j + 1 : j;
        EXPECT_EQ(value_of(circuit, *traces, row[j]), circuit::base_value(expected)) << j;
      }
    }
  }
}

TEST(FriFold, FoldedRowEqualsTheNativeFold) {
  std::mt19937_64 rng(7);
  for (std::size_t la = 1; la <= 4; ++la) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(testing::Message() << "la " << la << " trial " << trial);
      const std::size_t log_height = 3;
      const std::size_t index = rng() % (std::size_t{1} << log_height);
      const std::size_t pos = rng() % (std::size_t{1} << la);
      std::vector<BinomialExtension> row(std::size_t{1} << la);
      for (auto& v : row) v = random_ext(rng);
      // This is the base point of the row in the larger domain of log size log_height + la. The
      // row index is bit-reversed over log_height bits, because rows are stored in bit-reversed
      // order.
      const Goldilocks x = Goldilocks::two_adic_generator(log_height + la)
                               .exp_u64(field::reverse_bits_len(index, log_height));
      // Trial 3 folds at a point of the row: the fold must return that row value.
      const BinomialExtension beta =
          trial == 3 ? BinomialExtension(x * Goldilocks::two_adic_generator(la).exp_u64(field::reverse_bits_len(1, la)))
                     : random_ext(rng);
      // In trial 3 the exponent for position 1 is 2^(la - 1), which takes the generator to -1, so
      // beta is -x for every la. An interpolation that divides by beta minus a row point would hit
      // zero there, and the native result is checked first as a reference.
      const BinomialExtension expected = fri::fold_row(index, log_height, la, beta, row);
      if (trial == 3) {
        EXPECT_EQ(expected, row[1]);
      }

      Inputs in;
      const ExprId current = in.add(row[pos]);
      std::vector<ExprId> siblings;
      // The siblings are the rest of the row in ascending position, the order the circuit's row
      // assembly expects. The position bits then tell it where current belongs.
      for (std::size_t j = 0; j < row.size(); ++j)
        if (j != pos) siblings.push_back(in.add(row[j]));
      const auto bits = in.add_bits(pos, la);
      const ExprId beta_e = in.add(beta);
      const ExprId x_e = in.add(circuit::ExtField(x));
      // No opening is rolled in here, so the result is the bare fold. The row point is a private
      // input in this test, whereas the roll-in test passes it as a constant.
      const ExprId folded =
          fold_row_circuit(in.builder, current, siblings, beta_e, bits, 0, la, std::nullopt, nullptr, x_e);
      const auto circuit = build_or_die(std::move(in.builder));
      auto traces = run_circuit(circuit, {}, in.values);
      ASSERT_TRUE(traces.has_value());
      EXPECT_EQ(value_of(circuit, *traces, folded), expected);
    }
  }
}

TEST(FriFold, RollInAddsBetaToTheArityTimesTheOpening) {
  std::mt19937_64 rng(3);
  const BinomialExtension lo = random_ext(rng), hi = random_ext(rng), beta = random_ext(rng), ro = random_ext(rng);
  const Goldilocks x = Goldilocks::two_adic_generator(3).exp_u64(field::reverse_bits_len(1, 2));
  // For arity 2 the rolled-in opening is weighted by beta squared, which keeps it apart from the
  // powers of beta that the fold itself uses.
  const BinomialExtension native = fri::fold_row(1, 2, 1, beta, std::vector{lo, hi}) + beta * beta * ro;
  Inputs in;
  // The position bit is 1, so the current value is the upper entry hi and the only sibling is lo.
  // Swapping them would fold the row in reverse order.
  const ExprId d = in.add(hi);
  const auto bits = in.add_bits(1, 1);
  const ExprId s = in.add(lo);
  const ExprId b = in.add(beta);
  const ExprId r = in.add(ro);
  // The caller supplies the power of beta along with the opening. It has to equal beta to the
  // arity, here b times b, because the fold only multiplies it in.
  const ExprId folded = fold_row_circuit(in.builder, d, std::vector{s}, b, bits, 0, 1,
                                         RollIn{r, in.builder.mul(b, b)}, nullptr, in.builder.add_const(circuit::ExtField(x)));
  const auto circuit = build_or_die(std::move(in.builder));
  auto traces = run_circuit(circuit, {}, in.values);
  ASSERT_TRUE(traces.has_value());
  EXPECT_EQ(value_of(circuit, *traces, folded), native);
}

TEST(FriFold, FoldPointsAndFinalPoint) {
  // Phases of log arities 3, 1, 2 over L = 8 bits, the last folding to log height 2; then a
  // schedule whose last phase folds to height 0.
  struct Case {
    std::vector<std::size_t> arities;
    std::size_t big_l;
  };
  for (const Case& c : {Case{{3, 1, 2}, 8}, Case{{2, 1}, 3}}) {
    // Covers the two smallest indices, the largest and one mixed pattern: 77 for L = 8, and 77 mod
    // 8 = 5 for L = 3.
    for (const std::size_t index : {0ul, 1ul, 77ul % (1ul << c.big_l), (1ul << c.big_l) - 1}) {
      SCOPED_TRACE(testing::Message() << "L " << c.big_l << " index " << index);
      // Running sums of the arities, starting at 0. Arities 3, 1, 2 give 0, 3, 4, 6, so phase k
      // consumes the index bits from cum[k] up to cum[k + 1].
      std::vector<std::size_t> cum{0};
      for (const std::size_t la : c.arities) cum.push_back(cum.back() + la);
      Inputs in;
      const auto bits = in.add_bits(index, c.big_l);
      const auto points = fold_points_circuit(in.builder, bits, cum);
      const auto squares = two_adic_generator_squares(in.builder, c.big_l);
      const ExprId final_point = final_query_point_circuit(in.builder, bits, cum.back(), squares);
      const auto circuit = build_or_die(std::move(in.builder));
      auto traces = run_circuit(circuit, {}, in.values);
      ASSERT_TRUE(traces.has_value());
      for (std::size_t k = 0; k < c.arities.size(); ++k) {
        // The log height after phase k. The first schedule gives 5, 4, 2 and the second gives 1,
        // 0. At height 0 no index bits remain, the exponent is 0 and the expected point is 1.
        const std::size_t h = c.big_l - cum[k + 1];
        const Goldilocks expected = Goldilocks::two_adic_generator(h + c.arities[k])
                                        .exp_u64(field::reverse_bits_len(index >> cum[k + 1], h));
        EXPECT_EQ(value_of(circuit, *traces, points[k]), circuit::ExtField(expected)) << k;
      }
      // The remaining index is reversed over all L bits, not just the bits left. With L = 8 and
      // index 77, 77 >> 6 = 1 reverses to 128, and the generator of order 256 raised to 128 is -1.
      const Goldilocks final_expected = Goldilocks::two_adic_generator(c.big_l)
                                            .exp_u64(field::reverse_bits_len(index >> cum.back(), c.big_l));
      EXPECT_EQ(value_of(circuit, *traces, final_point), circuit::ExtField(final_expected));
    }
  }
}

TEST(FriFold, FinalPolynomialByHorner) {
  std::mt19937_64 rng(11);
  std::vector<BinomialExtension> coefficients(4);
  for (auto& c : coefficients) c = random_ext(rng);
  const Goldilocks x(123456789);
  Inputs in;
  std::vector<ExprId> cs;
  for (const auto& c : coefficients) cs.push_back(in.add(c));
  const ExprId xe = in.add(circuit::ExtField(x));
  const ExprId value = eval_final_poly_circuit(in.builder, cs, xe);
  // A constant polynomial needs no arithmetic, so the very same expression id must come back. This
  // has to be checked before the builder is moved into the build.
  EXPECT_EQ(eval_final_poly_circuit(in.builder, std::span(cs).first(1), xe), cs[0]);
  const auto circuit = build_or_die(std::move(in.builder));
  auto traces = run_circuit(circuit, {}, in.values);
  ASSERT_TRUE(traces.has_value());
  EXPECT_EQ(value_of(circuit, *traces, value), fri::eval_final_poly_horner(coefficients, x));
}

}  // namespace
}  // namespace gq::recursion
