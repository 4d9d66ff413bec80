// Whole proofs against the kernel choice: a batch proved with the narrowest kernels (the portable
// oracles) gives the very proof the widest kernels the host runs give. The kernel tests compare
// each kernel alone; this catches a kernel whose words differ only where the prover calls it (a
// shape, a tail or an argument order no kernel test reaches). Each family narrowed alone names
// the one at fault; the cap on every instruction set narrows all of them at once, including any
// family this test does not list.

#include <gtest/gtest.h>

#include <optional>

#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/vector_kernels.h"
#include "hash/detail/tip5_kernels.h"
#include "platform/isa.h"
#include "platform/kernel_choice.h"
#include "stark/batch_stark_configs.h"
#include "stark/quotient_kernels.h"
#include "test_batches.h"

namespace gq::stark {
namespace {

enum class Narrowed { Dft, FieldMatrix, FieldVector, Tip5, Tip5Batch, Quotient, EveryFamily };

struct NarrowestCase {
  const char* name;
  Narrowed family;
};

template <class Config>
void expect_same_proof_with_the_narrowest_kernels(const Config& config) {
  const test::Proved<Config> widest = test::prove(config, test::mixed_batch());
  const NarrowestCase cases[] = {
      {"DFT", Narrowed::Dft},
      {"field matrix", Narrowed::FieldMatrix},
      {"field vector", Narrowed::FieldVector},
      {"Tip5", Narrowed::Tip5},
      {"Tip5 batch", Narrowed::Tip5Batch},
      {"quotient", Narrowed::Quotient},
      {"every family", Narrowed::EveryFamily},
  };
  for (const NarrowestCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<platform::ScopedKernelForTesting<field::detail::DftStripKernel>> dft;
    std::optional<platform::ScopedKernelForTesting<field::detail::MatrixKernel>> matrix;
    std::optional<platform::ScopedKernelForTesting<field::detail::VectorKernel>> vector;
    std::optional<platform::ScopedKernelForTesting<hash::detail::Tip5Kernel>> tip5;
    std::optional<platform::ScopedKernelForTesting<hash::detail::Tip5BatchKernel>> tip5_batch;
    std::optional<platform::ScopedKernelForTesting<QuotientRowKernel<test::AnyTestAir>>> quotient;
    std::optional<platform::ScopedIsaCapForTesting> cap;
    switch (c.family) {
      case Narrowed::Dft:
        dft.emplace(field::detail::dft_kernels, "portable");
        break;
      case Narrowed::FieldMatrix:
        matrix.emplace(field::detail::matrix_kernels, "portable");
        break;
      case Narrowed::FieldVector:
        vector.emplace(field::detail::vector_kernels, "portable");
        break;
      case Narrowed::Tip5:
        tip5.emplace(hash::detail::tip5_kernels, "portable");
        break;
      case Narrowed::Tip5Batch:
        tip5_batch.emplace(hash::detail::tip5_batch_kernels, "portable");
        break;
      case Narrowed::Quotient:
        quotient.emplace(quotient_row_kernels<test::AnyTestAir>(), "portable");
        break;
      case Narrowed::EveryFamily:
        cap.emplace(platform::Isa::Portable);
        EXPECT_EQ(quotient_row_kernels<test::AnyTestAir>().active().name, "portable");
        EXPECT_EQ(hash::detail::tip5_batch_kernel().name, "portable");
        EXPECT_EQ(field::detail::dft_kernels.active().name, "portable");
        EXPECT_EQ(field::detail::matrix_kernels.active().name, "portable");
        break;
    }
    const test::Proved<Config> narrow = test::prove(config, test::mixed_batch());
    EXPECT_TRUE(narrow.proof == widest.proof);
  }
}

TEST(KernelChoiceTest, TheNarrowestKernelsGiveTheProofOfTheWidest) {
  {
    SCOPED_TRACE("configuration L1");
    expect_same_proof_with_the_narrowest_kernels(tip5_tables_config());
  }
  {
    SCOPED_TRACE("configuration L0");
    expect_same_proof_with_the_narrowest_kernels(tip5_composite_config(16));
  }
  {
    SCOPED_TRACE("configuration L2");
    expect_same_proof_with_the_narrowest_kernels(blake3_tables_config());
  }
}

}  // namespace
}  // namespace gq::stark
