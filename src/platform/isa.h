#pragma once
// The instruction sets the vector kernels are compiled for, and which of them this machine runs.
//
// The program targets the baseline x86-64 processor. The kernels of each wider instruction set
// are compiled in files of their own (`*_<isa>.cpp`, with that set's flags and their code in a
// namespace of that name), and each family of kernels is chosen at run time
// (platform/kernel_choice.h): the widest whose instructions the processor has and whose
// registers the operating system saves across a context switch (CPUID, and the XCR0 state bits
// through XGETBV), read once.
//
//   portable    baseline x86-64 (SSE2)
//   avx2        x86-64-v3: AVX, AVX2, FMA, BMI1, BMI2, LZCNT, MOVBE, F16C and the SSE3 to SSE4.2
//               and POPCNT below them; XCR0 with the SSE and AVX state
//   avx512      x86-64-v4: avx2 and AVX-512 F, BW, CD, DQ and VL; XCR0 with the opmask and the
//               upper ZMM state as well
//   avx512vbmi  avx512 and AVX-512 VBMI (byte permutes)
//
// Each set includes the one before it, so they are ordered by width.

#include <array>
#include <cstdint>
#include <string_view>

namespace gq::platform {

enum class Isa : std::uint8_t { Portable, Avx2, Avx512, Avx512Vbmi };

inline constexpr std::array<Isa, 4> every_isa = {Isa::Portable, Isa::Avx2, Isa::Avx512, Isa::Avx512Vbmi};

// "portable", "avx2", "avx512", "avx512vbmi".
std::string_view isa_name(Isa isa);

// Whether the processor and the operating system run code of `isa` (always true for portable).
bool host_supports(Isa isa);

// The widest instruction set the host supports.
Isa widest_host_isa();

// Whether kernels of `isa` may run: the host supports it and no test has capped the width below
// it (ScopedIsaCapForTesting).
bool isa_enabled(Isa isa);

// Test hook: while it lives, no kernel wider than `widest` is chosen (the narrowest-versus-widest
// comparisons run a whole proof under a cap of portable). Not nestable across threads.
class ScopedIsaCapForTesting {
 public:
  explicit ScopedIsaCapForTesting(Isa widest);
  ~ScopedIsaCapForTesting();
  ScopedIsaCapForTesting(const ScopedIsaCapForTesting&) = delete;
  ScopedIsaCapForTesting& operator=(const ScopedIsaCapForTesting&) = delete;

 private:
  Isa previous_;
};

namespace detail {
// Counts the changes the test hooks make to what kernels may run, so that each KernelChoice knows
// when to choose again.
unsigned kernel_choice_epoch();
void kernel_choice_changed();
}  // namespace detail

}  // namespace gq::platform

// What a kernel compiled for instruction set `isa` needs of the host, for its table. The test
// programs that emulate AVX-512 on AVX2 (tests/support/avx512_emulation.h) compile the AVX-512
// kernel files with AVX2 flags: their kernels run on any AVX2 host.
#if defined(GQ_AVX512_EMULATED)
#define GQ_KERNEL_ISA(isa)                                                                        \
  (::gq::platform::Isa::isa >= ::gq::platform::Isa::Avx512 ? ::gq::platform::Isa::Avx2 \
                                                            : ::gq::platform::Isa::isa)
#else
#define GQ_KERNEL_ISA(isa) (::gq::platform::Isa::isa)
#endif
