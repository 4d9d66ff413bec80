// The field's kernel families: every build carries every table, the processor decides which run,
// and the test hooks choose any the processor runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/vector_kernels.h"
#include "field/parallel_dft.h"
#include "field_test_support.h"
#include "platform/isa.h"

namespace gq::field {
namespace {

template <class T>
std::vector<std::string> names_of(std::span<const T* const> tables) {
  std::vector<std::string> names;
  for (const T* t : tables) names.emplace_back(t->name);
  return names;
}

// The name of the widest table the host runs: under the AVX-512 emulation the eight-lane
// kernels run wherever AVX2 does.
std::string widest_host_kernel() {
#if defined(GQ_AVX512_EMULATED)
  const bool eight_lanes = platform::host_supports(platform::Isa::Avx2);
#else
  const bool eight_lanes = platform::host_supports(platform::Isa::Avx512);
#endif
  return eight_lanes ? "avx512" : platform::host_supports(platform::Isa::Avx2) ? "avx2" : "portable";
}

template <class T>
void expect_every_kernel_and_the_widest_chosen(const platform::KernelChoice<T>& family) {
  SCOPED_TRACE(std::string(family.family()));
  const std::vector<std::string> all = {"portable", "avx2", "avx512"};
  EXPECT_EQ(names_of(family.compiled()), all);
  EXPECT_EQ(family.active().name, widest_host_kernel());
  const std::vector<const T*> runnable = family.runnable();
  ASSERT_FALSE(runnable.empty());
  EXPECT_EQ(runnable.front()->name, "portable");
  EXPECT_EQ(runnable.back()->name, widest_host_kernel());
  for (const T* t : runnable) {
    {
      const platform::ScopedKernelForTesting chosen(family, t->name);
      EXPECT_EQ(&family.active(), t);
    }
    EXPECT_EQ(family.active().name, widest_host_kernel());
  }
  {
    // A cap on every family narrows this one too.
    const platform::ScopedIsaCapForTesting cap(platform::Isa::Portable);
    EXPECT_EQ(family.active().name, "portable");
  }
}

TEST(FieldKernels, EveryBuildCarriesEveryKernelAndTheProcessorChooses) {
  expect_every_kernel_and_the_widest_chosen(detail::dft_kernels);
  expect_every_kernel_and_the_widest_chosen(detail::matrix_kernels);
  expect_every_kernel_and_the_widest_chosen(detail::vector_kernels);
}

// The DFT kernels by name, for the tests of other folders: the kernels the processor runs, the
// choice of any of them until the next, and the last giving the choice back.
TEST(FieldKernels, DftKernelNamesForOtherFolders) {
  const std::span<const detail::DftKernel> named = detail::compiled_dft_kernels();
  const std::vector<const detail::DftStripKernel*> runnable = detail::dft_kernels.runnable();
  ASSERT_EQ(named.size(), runnable.size());
  const char* const names[] = {"portable", "avx2", "avx512"};
  for (std::size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(names[static_cast<std::size_t>(named[i])], runnable[i]->name);
    detail::force_dft_kernel_for_testing(named[i]);
    EXPECT_EQ(detail::active_dft_kernel(), named[i]);
    EXPECT_EQ(&detail::dft_kernels.active(), runnable[i]);
  }
  detail::force_dft_kernel_for_testing(named.front());
  detail::force_dft_kernel_for_testing(named.back());
  EXPECT_EQ(detail::dft_kernels.active().name, widest_host_kernel());
  {
    // Given back, the choice follows a cap again.
    const platform::ScopedIsaCapForTesting cap(platform::Isa::Portable);
    EXPECT_EQ(detail::active_dft_kernel(), detail::DftKernel::Portable);
  }
}

TEST(FieldKernelsDeathTest, AKernelTheProcessorCannotRunIsNotChosen) {
  // The child must run on the processor this test runs on: re-executed under an emulated one
  // (qemu-user), it would run on the host's. It only checks and aborts, so a copy of this process
  // is safe.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const detail::DftKernel kernel : {detail::DftKernel::Avx2, detail::DftKernel::Avx512}) {
    const std::span<const detail::DftKernel> named = detail::compiled_dft_kernels();
    if (std::find(named.begin(), named.end(), kernel) == named.end()) {
      EXPECT_DEATH(detail::force_dft_kernel_for_testing(kernel), "DFT kernel not compiled in this build");
    }
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace gq::field
