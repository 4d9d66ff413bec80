#include "stark/quotient.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fri/mmcs_types.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"
#include "stark/batch_stark_common.h"
#include "stark/quotient_kernels.h"
#include "stark/lookup_setup.h"
#include "stark/batch_stark_configs.h"
#include "stark/detail/held_coset_parts.h"
#include "stark/trace_domain.h"
#include "support/kernels_under_test.h"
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

// The parts of a coset held as the quotient takes them (part 0 for the whole coset, the others
// from the part before on, after the first two in pairs): every part read is the one held, and no
// two parts held at once share buffers, for one part to many; holding a part in a taken slot or
// reading one not held aborts.
TEST(QuotientTest, HeldCosetPartsNeverShareBuffers) {
  const std::vector<Goldilocks> cells(64, Goldilocks::one());
  // Part r's rows borrow cells [r % 64, r % 64 + 1): its identity is where its rows begin.
  auto rows_of = [&](std::size_t r) {
    return detail::PartRows{
        fri::DomainEvaluations::borrowed(std::span(cells).subspan(r % cells.size(), 1), 1, 0), {}, {}};
  };
  for (const std::size_t parts : {1, 2, 3, 4, 8, 64}) {
    SCOPED_TRACE(testing::Message() << parts << " parts");
    detail::HeldCosetParts held(parts);
    for (std::size_t coset = 0; coset < 2; ++coset) {
      std::vector<std::size_t> in_hand;
      auto hold = [&](std::size_t r) {
        for (const std::size_t other : in_hand) ASSERT_NE(&held.buffers(r), &held.buffers(other)) << r << " " << other;
        held.hold(r, rows_of(r));
        in_hand.push_back(r);
      };
      auto release = [&](std::size_t r) {
        held.release(r);
        EXPECT_FALSE(held.holds(r));
        std::erase(in_hand, r);
      };
      hold(0);
      if (parts > 1) hold(1);
      for (std::size_t r = 0; r < parts; ++r) {
        if (r + 1 < parts && !held.holds(r + 1)) {
          hold(r + 1);
          if (r + 2 < parts) hold(r + 2);
        }
        EXPECT_LE(in_hand.size(), detail::HeldCosetParts::slots);
        for (const std::size_t h : in_hand) {
          ASSERT_TRUE(held.holds(h));
          EXPECT_EQ(held.rows(h).main.stored_rows().data(), cells.data() + h % cells.size()) << h;
        }
        if (r != 0) release(r);
      }
      release(0);
      EXPECT_TRUE(in_hand.empty());
    }
  }
}

TEST(QuotientDeathTest, HeldCosetPartsRefuseATakenSlotAndAPartNotHeld) {
  const std::vector<Goldilocks> cells(1, Goldilocks::one());
  auto rows = [&] { return detail::PartRows{fri::DomainEvaluations::borrowed(cells, 1, 0), {}, {}}; };
  detail::HeldCosetParts held(8);
  held.hold(1, rows());
  EXPECT_DEATH(held.hold(4, rows()), "quotient: no free buffer for a part");
  EXPECT_DEATH((void)held.rows(2), "quotient: a part read before it was computed");
  EXPECT_DEATH(held.release(4), "quotient: a part released that is not held");
  EXPECT_DEATH((void)held.buffers(8), "quotient: a part outside the coset");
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
    std::vector<std::pair<field::TwoAdicCoset, Matrix>> pairs;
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
    std::vector<std::pair<field::TwoAdicCoset, Matrix>> main_pairs, prep_pairs;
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

// Every quotient kernel this program compares gives every point the very words of the scalar
// evaluation (and those are canonical), for AIRs that read the next row, preprocessed columns,
// periodic columns and lookups with their permutation columns; at quotient degrees whose next-row
// step is below, at and above the lane counts (the lane-shifted windows, the ring of groups and
// the direct reads), and at heights with many pieces on the pool. The traces are random: the
// kernels must agree on any values, not only on a satisfied trace.
class QuotientKernelTest : public testing::Test {
 protected:
  template <class A>
  void expect_kernels_agree(const A& air, std::size_t log_height, std::size_t log_quotient_degree) {
    const auto config = tip5_composite_config(16);
    std::mt19937_64 rng(log_height * 31 + log_quotient_degree);
    const auto random_matrix = [&](std::size_t width) {
      std::vector<Goldilocks> v((std::size_t{1} << log_height) * width);
      for (Goldilocks& x : v) x = Goldilocks(rng());
      return Matrix(std::move(v), width);
    };
    const auto commit = [&](Matrix m) {
      std::vector<std::pair<field::TwoAdicCoset, Matrix>> pairs;
      pairs.emplace_back(trace_domain(log_height), std::move(m));
      return config.pcs.mmcs.commit(commit_domains_and_matrices(config.pcs, std::move(pairs))).second;
    };
    const std::vector<air::Lookup> lookups = collect_instance_symbolic_data(air, 0);
    const auto main_data = commit(random_matrix(air.width()));
    std::optional<Tip5CompositeConfig::ProverData> perm_data, prep_data;
    if (!lookups.empty()) perm_data.emplace(commit(random_matrix(2 * (lookups.size() + 1))));
    if (air.preprocessed_width() != 0) prep_data.emplace(commit(random_matrix(air.preprocessed_width())));
    std::vector<Goldilocks> public_values(air.num_public_values());
    for (Goldilocks& v : public_values) v = Goldilocks(rng());
    std::vector<BinomialExtension> challenges(2 * lookups.size());
    for (BinomialExtension& c : challenges) c = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));

    QuotientInputs<Tip5CompositeConfig, A> in;
    in.log_quotient_degree = log_quotient_degree;
    in.log_degree = log_height;
    in.preprocessed_width = air.preprocessed_width();
    in.air = &air;
    in.lookups = lookups;
    in.pcs = &config.pcs;
    in.main_data = &main_data;
    if (perm_data) {
      in.permutation_data = &*perm_data;
      in.global_sum = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
    }
    if (prep_data) in.preprocessed_data = &*prep_data;
    in.public_values = public_values;
    in.challenges = challenges;
    in.alpha = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));

    const std::vector<BinomialExtension> scalar = quotient_values(in, false);
    ASSERT_EQ(scalar.size(), std::size_t{1} << (log_height + log_quotient_degree));
    for (const BinomialExtension& v : scalar) {
      ASSERT_LT(v.c0.word(), Goldilocks::order);
      ASSERT_LT(v.c1.word(), Goldilocks::order);
    }
    const auto& kernels = quotient_row_kernels<A>();
    if constexpr (!portable_quotient_only<A>) {
      ASSERT_EQ(kernels.runnable().size(), expected_runnable_kernels());
    }
    for (const QuotientRowKernel<A>* kernel : gq::test::kernels_under_test(kernels)) {
      SCOPED_TRACE(kernel->name);
      const platform::ScopedKernelForTesting chosen(kernels, kernel->name);
      const std::vector<BinomialExtension> got = quotient_values(in, true);
      ASSERT_EQ(got.size(), scalar.size());
      for (std::size_t j = 0; j < got.size(); ++j) {
        ASSERT_EQ(got[j].c0.word(), scalar[j].c0.word()) << "point " << j;
        ASSERT_EQ(got[j].c1.word(), scalar[j].c1.word()) << "point " << j;
      }
    }
  }

  // Portable, and each wider set the host runs (under the AVX-512 emulation, the eight lanes run
  // wherever AVX2 does).
  static std::size_t expected_runnable_kernels() {
#if defined(GQ_AVX512_EMULATED)
    const bool wide = platform::host_supports(platform::Isa::Avx2);
#else
    const bool wide = platform::host_supports(platform::Isa::Avx512);
#endif
    return 1 + (platform::host_supports(platform::Isa::Avx2) ? 1 : 0) + (wide ? 1 : 0);
  }
};

TEST_F(QuotientKernelTest, EveryKernelGivesThePortableWords) {
  struct Case {
    std::size_t log_height, log_quotient_degree;
  };
  // Steps 1, 2, 4, 8 and 16 points: shifted windows of four and eight lanes, one ring slot, two
  // ring slots, and the direct reads past the largest ring.
  const Case cases[] = {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {3, 4}, {8, 2}, {8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "log height " << c.log_height << ", log quotient degree "
                                    << c.log_quotient_degree);
    {
      SCOPED_TRACE("fibonacci (next row)");
      expect_kernels_agree(test::FibonacciAir{}, c.log_height, c.log_quotient_degree);
    }
    {
      SCOPED_TRACE("producer (next row, a global lookup)");
      expect_kernels_agree(test::ProducerAir{}, c.log_height, c.log_quotient_degree);
    }
    {
      SCOPED_TRACE("consumer (global and local lookups)");
      expect_kernels_agree(test::ConsumerAir{}, c.log_height, c.log_quotient_degree);
    }
    {
      SCOPED_TRACE("program (preprocessed)");
      test::ProgramAir air;
      air.height = std::size_t{1} << c.log_height;
      expect_kernels_agree(air, c.log_height, c.log_quotient_degree);
    }
    {
      SCOPED_TRACE("periodic");
      expect_kernels_agree(test::PeriodicAir{}, c.log_height, c.log_quotient_degree);
    }
  }
}

// Every build carries every kernel; the processor decides which run, and the widest it runs is
// the one a proof takes.
TEST_F(QuotientKernelTest, EveryKernelIsCompiledAndTheWidestTheHostRunsIsUsed) {
  const auto& kernels = quotient_row_kernels<test::AnyTestAir>();
  std::vector<std::string> names;
  std::vector<std::size_t> lanes;
  for (const QuotientRowKernel<test::AnyTestAir>* k : kernels.compiled()) {
    names.emplace_back(k->name);
    lanes.push_back(k->lanes);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"portable", "avx2", "avx512"}));
  EXPECT_EQ(lanes, (std::vector<std::size_t>{4, 4, 8}));
  EXPECT_EQ(kernels.runnable().size(), expected_runnable_kernels());
  EXPECT_EQ(&kernels.active(), kernels.runnable().back());
  {
    const platform::ScopedIsaCapForTesting cap(platform::Isa::Portable);
    EXPECT_EQ(kernels.active().name, "portable");
  }
  EXPECT_EQ(&kernels.active(), kernels.runnable().back());
}

// A type proved only where speed does not matter may run on the portable kernel alone.
struct PortableOnlyAir : test::FibonacciAir {};

}  // namespace

template <>
inline constexpr bool portable_quotient_only<PortableOnlyAir> = true;

namespace {

TEST_F(QuotientKernelTest, AnAirMayOptOutOfTheWideKernels) {
  const auto& kernels = quotient_row_kernels<PortableOnlyAir>();
  ASSERT_EQ(kernels.compiled().size(), 1u);
  EXPECT_EQ(kernels.active().name, "portable");
  expect_kernels_agree(PortableOnlyAir{}, 4, 1);
}

}  // namespace
}  // namespace gq::stark
