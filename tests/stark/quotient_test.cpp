#include "stark/quotient.h"

#include <gtest/gtest.h>

#include "fri/mmcs_types.h"
#include "stark/batch_stark_common.h"
#include "stark/batch_stark_configs.h"
#include "stark/trace_domain.h"
#include "test_airs.h"

namespace gq::stark {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using test::Matrix;

TEST(QuotientTest, LayoutWeightsFollowTheGlobalOrder) {
  // Kinds 0, 0, 1, 0: weights alpha^3, alpha^2, alpha, 1.
  const ConstraintLayout layout{{0, 1, 3}, {2}};
  const BinomialExtension alpha(Goldilocks(3), Goldilocks(5));
  const AlphaTables t = layout_alpha_powers(layout, alpha);
  const BinomialExtension a2 = alpha * alpha, a3 = a2 * alpha;
  EXPECT_EQ(t.base_c0, (std::vector<Goldilocks>{a3.c0, a2.c0, Goldilocks::one()}));
  EXPECT_EQ(t.base_c1, (std::vector<Goldilocks>{a3.c1, a2.c1, Goldilocks::zero()}));
  EXPECT_EQ(t.ext_powers, std::vector<BinomialExtension>{alpha});
}

// The packed evaluation (several points per lane group) and the one-point evaluation give the
// same quotient at every point of the quotient domain, for an AIR that reads the next row and one
// that reads preprocessed columns.
TEST(QuotientTest, PackedAndScalarEvaluationsAgree) {
  const auto config = tip5_composite_config(16);
  const BinomialExtension alpha(Goldilocks(0x1234567), Goldilocks(0xABCDEF));

  {
    SCOPED_TRACE("fibonacci");
    const test::FibonacciAir air;
    Matrix trace = test::FibonacciAir::trace(16, Goldilocks(1), Goldilocks(1));
    const auto pv = test::FibonacciAir::public_values(trace);
    std::vector<std::pair<hash::TwoAdicCoset, Matrix>> pairs;
    pairs.emplace_back(trace_domain(4), trace);
    const auto [cap, data] =
        config.pcs.mmcs.commit(commit_domains_and_matrices(config.pcs, std::move(pairs)));
    QuotientInputs<Tip5CompositeConfig, test::FibonacciAir> in;
    in.log_quotient_degree = 1;
    in.log_degree = 4;
    in.air = &air;
    in.pcs = &config.pcs;
    in.main_data = &data;
    in.public_values = pv;
    in.alpha = alpha;
    const auto packed = quotient_values(in, true);
    const auto scalar = quotient_values(in, false);
    ASSERT_EQ(packed.size(), 32u);
    EXPECT_EQ(packed, scalar);
  }
  {
    SCOPED_TRACE("program");
    test::ProgramAir air;
    air.height = 8;
    const Matrix trace = air.trace();
    std::vector<std::pair<hash::TwoAdicCoset, Matrix>> main_pairs, prep_pairs;
    main_pairs.emplace_back(trace_domain(3), trace);
    prep_pairs.emplace_back(trace_domain(3), *air.preprocessed_trace());
    const auto [main_cap, main_data] =
        config.pcs.mmcs.commit(commit_domains_and_matrices(config.pcs, std::move(main_pairs)));
    const auto [prep_cap, prep_data] =
        config.pcs.mmcs.commit(commit_domains_and_matrices(config.pcs, std::move(prep_pairs)));
    QuotientInputs<Tip5CompositeConfig, test::ProgramAir> in;
    in.log_quotient_degree = 0;
    in.log_degree = 3;
    in.preprocessed_width = 2;
    in.air = &air;
    in.pcs = &config.pcs;
    in.main_data = &main_data;
    in.preprocessed_data = &prep_data;
    in.alpha = alpha;
    const auto packed = quotient_values(in, true);
    ASSERT_EQ(packed.size(), 8u);
    EXPECT_EQ(packed, quotient_values(in, false));
  }
}

}  // namespace
}  // namespace gq::stark
