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

}  // namespace
}  // namespace gq::field
