// The instruction sets this machine runs, against the compiler's own processor checks, and the
// choice of a kernel family's table.
#include "platform/isa.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/kernel_choice.h"

namespace gq::platform {
namespace {

TEST(Isa, TheHostsSetsAgreeWithTheCompilersChecks) {
  // The compiler's runtime checks also ask the operating system (XCR0) for the AVX and AVX-512
  // state, as ours do.
  __builtin_cpu_init();
  const bool v3 = __builtin_cpu_supports("x86-64-v3");
  const bool v4 = __builtin_cpu_supports("x86-64-v4");
  const bool vbmi = v4 && __builtin_cpu_supports("avx512vbmi");
  EXPECT_TRUE(host_supports(Isa::Portable));
  EXPECT_EQ(host_supports(Isa::Avx2), v3);
  EXPECT_EQ(host_supports(Isa::Avx512), v4);
  EXPECT_EQ(host_supports(Isa::Avx512Vbmi), vbmi);
  const Isa widest = vbmi ? Isa::Avx512Vbmi : v4 ? Isa::Avx512 : v3 ? Isa::Avx2 : Isa::Portable;
  EXPECT_EQ(widest_host_isa(), widest);
  std::cout << "host instruction set: " << isa_name(widest_host_isa()) << "\n";
}

// Under an emulated processor model the run says which instruction set the model has.
TEST(Isa, TheHostIsTheModelTheRunExpects) {
  const char* expected = std::getenv("GQ_EXPECTED_ISA");
  if (expected == nullptr) GTEST_SKIP() << "not run under an emulated processor model";
  EXPECT_EQ(isa_name(widest_host_isa()), std::string(expected));
}

TEST(Isa, NamesAndOrder) {
  const std::array<std::string, 4> names = {"portable", "avx2", "avx512", "avx512vbmi"};
  for (std::size_t i = 0; i < every_isa.size(); ++i) {
    EXPECT_EQ(isa_name(every_isa[i]), names[i]);
    if (i > 0) {
      EXPECT_LT(every_isa[i - 1], every_isa[i]);
    }
  }
}

TEST(Isa, ACapDisablesTheWiderSetsWhileItLives) {
  {
    const ScopedIsaCapForTesting cap(Isa::Portable);
    EXPECT_TRUE(isa_enabled(Isa::Portable));
    EXPECT_FALSE(isa_enabled(Isa::Avx2));
    EXPECT_FALSE(isa_enabled(Isa::Avx512Vbmi));
  }
  for (Isa isa : every_isa) EXPECT_EQ(isa_enabled(isa), host_supports(isa)) << isa_name(isa);
}

struct FakeTable {
  std::string_view name;
  Isa isa;
  int id;
};

constexpr FakeTable portable{"portable", Isa::Portable, 0};
constexpr FakeTable avx2{"avx2", Isa::Avx2, 1};
constexpr FakeTable avx512vbmi{"avx512vbmi", Isa::Avx512Vbmi, 2};
constexpr const FakeTable* fake_tables[] = {&portable, &avx2, &avx512vbmi};
const KernelChoice<FakeTable> fake_choice("fake", fake_tables);

TEST(KernelChoice, TheWidestTableTheHostRunsIsActive) {
  const FakeTable* widest = &portable;
  for (const FakeTable* t : fake_tables)
    if (host_supports(t->isa)) widest = t;
  EXPECT_EQ(&fake_choice.active(), widest);
  std::vector<const FakeTable*> runnable;
  for (const FakeTable* t : fake_tables)
    if (host_supports(t->isa)) runnable.push_back(t);
  EXPECT_EQ(fake_choice.runnable(), runnable);
  EXPECT_EQ(fake_choice.find("avx2"), &avx2);
  EXPECT_EQ(fake_choice.find("sse9"), nullptr);
}

TEST(KernelChoice, TestsChooseByNameOrCapEveryFamily) {
  {
    const ScopedIsaCapForTesting cap(Isa::Portable);
    EXPECT_EQ(&fake_choice.active(), &portable);
  }
  {
    const ScopedKernelForTesting forced(fake_choice, "portable");
    EXPECT_EQ(&fake_choice.active(), &portable);
  }
  if (host_supports(Isa::Avx2)) {
    const ScopedKernelForTesting forced(fake_choice, "avx2");
    EXPECT_EQ(&fake_choice.active(), &avx2);
    {
      // A table chosen by name wins over a cap.
      const ScopedIsaCapForTesting cap(Isa::Portable);
      EXPECT_EQ(&fake_choice.active(), &avx2);
    }
  }
  // Gone with its scope, the choice is the host's again.
  EXPECT_EQ(&fake_choice.active(), fake_choice.runnable().back());
}

TEST(KernelChoiceDeathTest, AnUnknownOrUnrunnableKernelIsABug) {
  EXPECT_DEATH({ const ScopedKernelForTesting forced(fake_choice, "sse9"); }, "no kernel of that name in this build");
  if (!host_supports(Isa::Avx512Vbmi)) {
    EXPECT_DEATH({ const ScopedKernelForTesting forced(fake_choice, "avx512vbmi"); },
                 "this processor cannot run that kernel");
  }
}

}  // namespace
}  // namespace gq::platform
