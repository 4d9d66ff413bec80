#pragma once
// The kernels a test program's comparisons run (a kernel against its portable twin or an oracle):
// every table of the family that the processor runs, except in the AVX-512 emulated programs
// (cmake/GqAvx512Emulation.cmake). Those add only the tables of the AVX-512 kernel files, compiled
// again on AVX2 and named "avx512..."; every other table they link is the ordinary program's own
// object code, compared there already, and running it again would test nothing new at a large
// part of the emulated programs' time. A family with no AVX-512 table (an AIR that keeps to the
// portable quotient) has nothing emulated and keeps its tables. A reference a test computes on
// the portable kernel is still computed on it, through the test hooks.
//
// The tests of the kernel lists and of the choice itself read KernelChoice::compiled() and
// runnable(), never this.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/kernel_choice.h"

namespace gq::test {

#if defined(GQ_AVX512_EMULATED)
inline constexpr bool avx512_emulated_program = true;
#else
inline constexpr bool avx512_emulated_program = false;
#endif

constexpr bool is_avx512_table(std::string_view name) { return name.starts_with("avx512"); }

// The runnable tables of `family` that this program compares, narrowest first. None left fails
// the calling test (or, asked for outside a test, the whole program): a comparison over no kernel
// would pass without checking anything.
template <class T>
std::vector<const T*> kernels_under_test(const platform::KernelChoice<T>& family) {
  const bool emulated_only =
      avx512_emulated_program &&
      std::ranges::any_of(family.compiled(), [](const T* t) { return is_avx512_table(t->name); });
  std::vector<const T*> out;
  for (const T* t : family.runnable())
    if (!emulated_only || is_avx512_table(t->name)) out.push_back(t);
  if (out.empty()) ADD_FAILURE() << family.family() << ": no kernel of the family to compare in this program";
  return out;
}

}  // namespace gq::test
