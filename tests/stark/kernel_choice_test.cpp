// Whole proofs against the kernel choice: a batch proved with the narrowest kernel of a
// subsystem (the portable oracle) gives the very proof the build's widest kernels give. The
// kernel tests compare each kernel alone; this catches a kernel whose words differ only where the
// prover calls it (a shape, a tail or an argument order no kernel test reaches).

#include <gtest/gtest.h>

#include <optional>

#include "field/parallel_dft.h"
#include "hash/detail/tip5_kernels.h"
#include "stark/batch_stark_configs.h"
#include "stark/detail/quotient_kernel.h"
#include "test_batches.h"

namespace gq::stark {
namespace {

// Sets the DFT and quotient kernels back to the widest on leaving; the Tip5 kernel is scoped by
// its own guard.
struct WidestKernelsOnExit {
  ~WidestKernelsOnExit() {
    field::detail::force_dft_kernel_for_testing(field::detail::compiled_dft_kernels().back());
    detail::force_quotient_kernel_for_testing(detail::compiled_quotient_kernels().back());
  }
};

struct NarrowestCase {
  const char* name;
  bool dft, tip5, quotient;
};

template <class Config>
void expect_same_proof_with_the_narrowest_kernels(const Config& config) {
  const test::Proved<Config> widest = test::prove(config, test::mixed_batch());
  const NarrowestCase cases[] = {
      {"DFT", true, false, false},
      {"Tip5 batch", false, true, false},
      {"quotient", false, false, true},
      {"all", true, true, true},
  };
  for (const NarrowestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WidestKernelsOnExit restore;
    std::optional<platform::ScopedKernelForTesting<hash::detail::Tip5BatchKernel>> tip5;
    if (c.dft) field::detail::force_dft_kernel_for_testing(field::detail::compiled_dft_kernels().front());
    if (c.tip5) tip5.emplace(hash::detail::tip5_batch_kernels, "portable");
    if (c.quotient) detail::force_quotient_kernel_for_testing(detail::compiled_quotient_kernels().front());
    const test::Proved<Config> narrow = test::prove(config, test::mixed_batch());
    EXPECT_TRUE(narrow.proof == widest.proof);
  }
}

TEST(KernelChoiceTest, TheNarrowestKernelsGiveTheProofOfTheWidest) {
  {
    SCOPED_TRACE("configuration A");
    expect_same_proof_with_the_narrowest_kernels(tip5_tables_config());
  }
  {
    SCOPED_TRACE("configuration B");
    expect_same_proof_with_the_narrowest_kernels(tip5_composite_config(16));
  }
  {
    SCOPED_TRACE("configuration C");
    expect_same_proof_with_the_narrowest_kernels(blake3_tables_config());
  }
}

}  // namespace
}  // namespace gq::stark
