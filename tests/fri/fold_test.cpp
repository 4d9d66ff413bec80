#include "fri/fold.h"

#include <gtest/gtest.h>

#include <vector>

#include "field/bit_reverse.h"
#include "fri_test_support.h"

namespace gq::fri {
namespace {

using test::bit_reversed_codeword;
using test::naive_eval;
using test::Rng;

// Folding a codeword of f by 2^l at beta gives the codeword of sum_j beta^j f_j, where
// f(X) = sum_j X^j f_j(X^(2^l)): coefficient k of the folded polynomial is
// sum_j beta^j * f[k * 2^l + j].
TEST(FoldMatrix, FoldsLowDegreeCodewordToTheFoldedPolynomial) {
  Rng rng(11);
  for (std::size_t log_arity : {1, 2, 3}) {
    for (std::size_t log_len : {log_arity, log_arity + 1, std::size_t{7}}) {
      SCOPED_TRACE(testing::Message() << "log_arity " << log_arity << " log_len " << log_len);
      const std::size_t arity = std::size_t{1} << log_arity;
      // Degree below the codeword length: the fold is exact for any polynomial of that degree.
      const std::vector<BinomialExtension> f = rng.exts(std::size_t{1} << log_len);
      const BinomialExtension beta = rng.ext();
      std::vector<BinomialExtension> g(f.size() / arity, BinomialExtension::zero());
      for (std::size_t k = 0; k < g.size(); ++k) {
        BinomialExtension beta_j = BinomialExtension::one();
        for (std::size_t j = 0; j < arity; ++j) {
          g[k] += beta_j * f[k * arity + j];
          beta_j = beta_j * beta;
        }
      }
      const Codeword folded = fold_matrix(beta, log_arity, bit_reversed_codeword(f, log_len));
      EXPECT_EQ(std::vector<BinomialExtension>(folded.begin(), folded.end()),
                bit_reversed_codeword(g, log_len - log_arity));
    }
  }
}

TEST(FoldRow, AgreesWithTheProversFoldOnEveryRow) {
  Rng rng(12);
  for (std::size_t log_arity : {1, 2, 3}) {
    for (std::size_t log_height : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "log_arity " << log_arity << " log_height " << log_height);
      const std::size_t arity = std::size_t{1} << log_arity;
      // Arbitrary values, not a low-degree codeword: the two folds agree row by row anyway.
      const std::vector<BinomialExtension> codeword = rng.exts(arity << log_height);
      const BinomialExtension beta = rng.ext();
      const Codeword folded = fold_matrix(beta, log_arity, codeword);
      ASSERT_EQ(folded.size(), std::size_t{1} << log_height);
      for (std::size_t row = 0; row < folded.size(); ++row) {
        const std::span<const BinomialExtension> values(codeword.data() + row * arity, arity);
        EXPECT_EQ(fold_row(row, log_height, log_arity, beta, values), folded[row]) << "row " << row;
      }
    }
  }
}

// A challenge equal to one of the row's points (a base value) selects that entry, where the
// barycentric form would divide by zero.
TEST(FoldRow, ChallengeOnARowPointReturnsThatEntry) {
  Rng rng(13);
  const std::size_t log_arity = 3, log_height = 4, index = 9;
  const std::vector<BinomialExtension> row = rng.exts(8);
  const Goldilocks x = Goldilocks::two_adic_generator(log_height + log_arity)
                           .exp_u64(field::reverse_bits_len(index, log_height));
  const Goldilocks g8 = Goldilocks::two_adic_generator(log_arity);
  for (std::size_t j = 0; j < 8; ++j) {
    const Goldilocks p = x * g8.exp_u64(field::reverse_bits_len(j, log_arity));
    EXPECT_EQ(fold_row(index, log_height, log_arity, BinomialExtension(p), row), row[j]) << "entry " << j;
    // The same point with its zero second coefficient written as the word p.
    const BinomialExtension alias(p, Goldilocks(Goldilocks::order));
    EXPECT_EQ(fold_row(index, log_height, log_arity, alias, row), row[j]);
  }
}

TEST(FoldRow, ArityTwoIsTheLineThroughThePair) {
  Rng rng(14);
  const std::size_t log_height = 6, index = 37;
  const std::vector<BinomialExtension> row = rng.exts(2);
  const BinomialExtension beta = rng.ext();
  const Goldilocks x = Goldilocks::two_adic_generator(log_height + 1).exp_u64(field::reverse_bits_len(index, log_height));
  const BinomialExtension expected = (row[0] + row[1]).halve() + beta * (row[0] - row[1]) * (x.doubled()).inverse();
  EXPECT_EQ(fold_row(index, log_height, 1, beta, row), expected);
}

TEST(EvalFinalPoly, HornerMatchesTermByTermEvaluation) {
  Rng rng(15);
  EXPECT_EQ(eval_final_poly_horner({}, rng.element()), BinomialExtension::zero());
  for (std::size_t n : {1, 2, 4, 9}) {
    const std::vector<BinomialExtension> c = rng.exts(n);
    const Goldilocks x = rng.element();
    EXPECT_EQ(eval_final_poly_horner(c, x), naive_eval(c, BinomialExtension(x))) << n << " coefficients";
  }
}

}  // namespace
}  // namespace gq::fri
