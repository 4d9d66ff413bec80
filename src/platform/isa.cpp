#include "platform/isa.h"

#include <cpuid.h>

#include <atomic>

namespace gq::platform {
namespace {

struct CpuidBits {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidBits cpuid(unsigned leaf, unsigned subleaf) {
  CpuidBits r;
  if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return {};
  return r;
}

// XGETBV 0 by its encoding: the intrinsic would need the file compiled for XSAVE. Only called
// once CPUID has said that the operating system enabled it (OSXSAVE).
std::uint64_t xcr0() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

constexpr bool has(unsigned reg, int bit) { return ((reg >> bit) & 1U) != 0; }

Isa detect() {
  const unsigned max_leaf = cpuid(0, 0).eax;
  if (max_leaf < 7) return Isa::Portable;
  const CpuidBits l1 = cpuid(1, 0);
  const CpuidBits l7 = cpuid(7, 0);
  const CpuidBits ext = cpuid(0x80000001U, 0);

  // x86-64-v2 and v3 (leaf 1 ECX, leaf 7 EBX, leaf 0x80000001 ECX).
  const bool v2 = has(l1.ecx, 0) && has(l1.ecx, 9) && has(l1.ecx, 13) && has(l1.ecx, 19) && has(l1.ecx, 20) &&
                  has(l1.ecx, 23) && has(ext.ecx, 0);
  const bool osxsave = has(l1.ecx, 27);
  const bool v3_cpu = v2 && has(l1.ecx, 12) && has(l1.ecx, 22) && has(l1.ecx, 26) && osxsave && has(l1.ecx, 28) &&
                      has(l1.ecx, 29) && has(l7.ebx, 3) && has(l7.ebx, 5) && has(l7.ebx, 8) && has(ext.ecx, 5);
  if (!v3_cpu) return Isa::Portable;
  const std::uint64_t state = xcr0();
  // SSE (bit 1) and AVX (bit 2) state saved by the operating system.
  if ((state & 0x6U) != 0x6U) return Isa::Portable;

  // x86-64-v4: AVX-512 F (16), DQ (17), CD (28), BW (30), VL (31), with the opmask (5), ZMM_Hi256
  // (6) and Hi16_ZMM (7) state.
  const bool v4_cpu = has(l7.ebx, 16) && has(l7.ebx, 17) && has(l7.ebx, 28) && has(l7.ebx, 30) && has(l7.ebx, 31);
  if (!v4_cpu || (state & 0xE6U) != 0xE6U) return Isa::Avx2;
  // VBMI: leaf 7 ECX bit 1.
  return has(l7.ecx, 1) ? Isa::Avx512Vbmi : Isa::Avx512;
}

std::atomic<Isa> cap{Isa::Avx512Vbmi};
std::atomic<unsigned> epoch{0};

}  // namespace

std::string_view isa_name(Isa isa) {
  switch (isa) {
    case Isa::Portable:
      return "portable";
    case Isa::Avx2:
      return "avx2";
    case Isa::Avx512:
      return "avx512";
    case Isa::Avx512Vbmi:
      return "avx512vbmi";
  }
  return "unknown";
}

Isa widest_host_isa() {
  static const Isa widest = detect();
  return widest;
}

bool host_supports(Isa isa) { return isa <= widest_host_isa(); }

bool isa_enabled(Isa isa) { return host_supports(isa) && isa <= cap.load(std::memory_order_relaxed); }

ScopedIsaCapForTesting::ScopedIsaCapForTesting(Isa widest) : previous_(cap.load()) {
  cap.store(widest);
  detail::kernel_choice_changed();
}

ScopedIsaCapForTesting::~ScopedIsaCapForTesting() {
  cap.store(previous_);
  detail::kernel_choice_changed();
}

namespace detail {
unsigned kernel_choice_epoch() { return epoch.load(std::memory_order_acquire); }
void kernel_choice_changed() { epoch.fetch_add(1, std::memory_order_acq_rel); }
}  // namespace detail

}  // namespace gq::platform
