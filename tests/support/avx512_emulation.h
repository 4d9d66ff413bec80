#pragma once
// Forced first into every file of the AVX-512 emulated suites and into the copies of the AVX-512
// kernel files they link (cmake/GqAvx512Emulation.cmake): the eight-lane kernels compile and run
// on a machine without AVX-512, so a fault in them shows before the first AVX-512 machine runs
// them.
//
// SIMDe implements the intrinsics in portable code (the AVX2 ones stay native) and, with native
// aliases, under the intrinsics' own names and types, so the kernel sources compile unchanged.
// The packaged version lacks seven intrinsics the kernels use; they are written below lane by
// lane from their definitions, and avx512_emulation_test.cpp checks them against those
// definitions.

#define SIMDE_ENABLE_NATIVE_ALIASES
// SIMDe forces every one of its functions inline, and the kernels force inline everything they
// call: each DFT kernel then becomes one body of thousands of emulated operations, and its file
// takes a quarter of an hour to compile at -O3 (more than five minutes at -O1). Left to the compiler's own
// choice, at -O1 (cmake/GqAvx512Emulation.cmake), the file takes a minute and a half, and with
// the kernels' own forcing off as well (GQ_NO_FORCED_INLINE there) under half a minute; the small
// functions are still inlined, so the tests run twice as fast as with no SIMDe function inlined.
// The attributes are defined once, in this header, behind its include guard.
//
// SIMDe's portable code does its lane arithmetic on signed words and lets it overflow, which the
// instructions it stands for define as wrapping; in a sanitized build that would stop every
// program at its first emulated addition. Its functions are left out of the undefined-behaviour
// checks, while the kernels that call them stay checked.
//
// Under AddressSanitizer they are left out of the address checks too: an emulated operation
// passes its 64-byte values through stack slots, and checking those slots was a quarter of the
// emulated DFT cases' time. The kernels reach memory through the 512-bit loads and stores alone
// (whole and masked), and those are this header's own functions below, checked: a kernel's read
// or write past a buffer is still caught. A kernel that takes up another intrinsic that touches
// memory (a gather, a broadcast from memory) needs its checked twin here as well.
#include <simde/simde-common.h>
#undef SIMDE_FUNCTION_ATTRIBUTES
#undef SIMDE_HUGE_FUNCTION_ATTRIBUTES
#if defined(__SANITIZE_ADDRESS__)
#define SIMDE_FUNCTION_ATTRIBUTES static inline __attribute__((no_sanitize("undefined", "address")))
#else
#define SIMDE_FUNCTION_ATTRIBUTES static inline __attribute__((no_sanitize("undefined")))
#endif
#define SIMDE_HUGE_FUNCTION_ATTRIBUTES SIMDE_FUNCTION_ATTRIBUTES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

#if !defined(SIMDE_X86_AVX512F_NATIVE)

namespace gq::test::avx512_emulated {

struct Words {
  std::uint64_t w[8];
};

inline Words words_of(simde__m512i v) {
  Words r;
  simde_mm512_storeu_si512(r.w, v);
  return r;
}

// The 64 bytes at p, and p aligned to them where the instruction requires it (it faults
// otherwise).
inline simde__m512i loadu_si512(const void* p) {
  simde__m512i r;
  std::memcpy(&r, p, sizeof r);
  return r;
}
inline void storeu_si512(void* p, simde__m512i v) { std::memcpy(p, &v, sizeof v); }
inline void check_aligned(const void* p) {
  if (reinterpret_cast<std::uintptr_t>(p) % 64 != 0) __builtin_trap();
}
inline simde__m512i load_si512(const void* p) {
  check_aligned(p);
  return loadu_si512(p);
}
inline void store_si512(void* p, simde__m512i v) {
  check_aligned(p);
  storeu_si512(p, v);
}

// Bit i set when a[i] < b[i], as unsigned words.
inline simde__mmask8 cmplt_epu64_mask(simde__m512i a, simde__m512i b) {
  const Words x = words_of(a), y = words_of(b);
  unsigned m = 0;
  for (unsigned i = 0; i < 8; ++i) m |= static_cast<unsigned>(x.w[i] < y.w[i]) << i;
  return static_cast<simde__mmask8>(m);
}

inline simde__mmask8 cmpeq_epu64_mask(simde__m512i a, simde__m512i b) {
  const Words x = words_of(a), y = words_of(b);
  unsigned m = 0;
  for (unsigned i = 0; i < 8; ++i) m |= static_cast<unsigned>(x.w[i] == y.w[i]) << i;
  return static_cast<simde__mmask8>(m);
}

// The 16 words (a : b), b first, from word imm mod 8 on: word i of the result is b[i + s], or
// a[i + s - 8] past b's end.
inline simde__m512i alignr_epi64(simde__m512i a, simde__m512i b, int imm) {
  const Words x = words_of(a), y = words_of(b);
  const unsigned s = static_cast<unsigned>(imm) & 7;
  Words r;
  for (unsigned i = 0; i < 8; ++i) r.w[i] = i + s < 8 ? y.w[i + s] : x.w[i + s - 8];
  return simde_mm512_loadu_si512(r.w);
}

// The masked-off words are zero and are not read.
inline simde__m512i maskz_loadu_epi64(simde__mmask8 k, const void* p) {
  Words r{};
  for (unsigned i = 0; i < 8; ++i) {
    if ((k >> i) & 1) std::memcpy(&r.w[i], static_cast<const unsigned char*>(p) + 8 * i, 8);
  }
  return simde_mm512_loadu_si512(r.w);
}

// The masked-off words are not written.
inline void mask_storeu_epi64(void* p, simde__mmask8 k, simde__m512i a) {
  const Words x = words_of(a);
  for (unsigned i = 0; i < 8; ++i) {
    if ((k >> i) & 1) std::memcpy(static_cast<unsigned char*>(p) + 8 * i, &x.w[i], 8);
  }
}

}  // namespace gq::test::avx512_emulated

// The compiler's own headers may have defined some of these names as macros already.
#undef _mm512_cmplt_epu64_mask
#undef _mm512_mask_cmplt_epu64_mask
#undef _mm512_cmpeq_epu64_mask
#undef _mm512_mask_cmpeq_epu64_mask
#undef _mm512_alignr_epi64
#undef _mm512_maskz_loadu_epi64
#undef _mm512_mask_storeu_epi64
#define _mm512_cmplt_epu64_mask(a, b) ::gq::test::avx512_emulated::cmplt_epu64_mask((a), (b))
#define _mm512_mask_cmplt_epu64_mask(k, a, b) \
  static_cast<simde__mmask8>((k) & ::gq::test::avx512_emulated::cmplt_epu64_mask((a), (b)))
#define _mm512_cmpeq_epu64_mask(a, b) ::gq::test::avx512_emulated::cmpeq_epu64_mask((a), (b))
#define _mm512_mask_cmpeq_epu64_mask(k, a, b) \
  static_cast<simde__mmask8>((k) & ::gq::test::avx512_emulated::cmpeq_epu64_mask((a), (b)))
#define _mm512_alignr_epi64(a, b, imm) ::gq::test::avx512_emulated::alignr_epi64((a), (b), (imm))
#define _mm512_maskz_loadu_epi64(k, p) ::gq::test::avx512_emulated::maskz_loadu_epi64((k), (p))
#define _mm512_mask_storeu_epi64(p, k, a) ::gq::test::avx512_emulated::mask_storeu_epi64((p), (k), (a))
#if defined(__SANITIZE_ADDRESS__)
#undef _mm512_loadu_si512
#undef _mm512_storeu_si512
#undef _mm512_load_si512
#undef _mm512_store_si512
#define _mm512_loadu_si512(p) ::gq::test::avx512_emulated::loadu_si512((p))
#define _mm512_storeu_si512(p, a) ::gq::test::avx512_emulated::storeu_si512((p), (a))
#define _mm512_load_si512(p) ::gq::test::avx512_emulated::load_si512((p))
#define _mm512_store_si512(p, a) ::gq::test::avx512_emulated::store_si512((p), (a))
#endif

#endif

// Marks the emulated compilation: the kernel tables built here run on AVX2 (GQ_KERNEL_ISA in
// platform/isa.h), and the AVX-512 lane headers accept a file compiled without AVX-512 flags.
#define GQ_AVX512_EMULATED 1
