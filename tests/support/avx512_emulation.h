#pragma once
// Forced first into every file of the AVX-512 emulated suites and of the library twins they link
// (cmake/GqAvx512Emulation.cmake): the eight-lane kernels compile and run on a machine without
// AVX-512, so a fault in them shows before the first AVX-512 machine builds them.
//
// SIMDe implements the intrinsics in portable code (the AVX2 ones stay native) and, with native
// aliases, under the intrinsics' own names and types, so the kernel sources compile unchanged.
// The packaged version lacks seven intrinsics the kernels use; they are written below lane by
// lane from their definitions, and avx512_emulation_test.cpp checks them against those
// definitions. Defining the macros the build would derive from the target's AVX-512 flags
// then selects the eight-lane code everywhere, as a native AVX-512 build does.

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
// checks (never out of the address checks: an emulated load or store past a buffer is still
// caught), while the kernels that call them stay checked.
#include <simde/simde-common.h>
#undef SIMDE_FUNCTION_ATTRIBUTES
#undef SIMDE_HUGE_FUNCTION_ATTRIBUTES
#define SIMDE_FUNCTION_ATTRIBUTES static inline __attribute__((no_sanitize("undefined")))
#define SIMDE_HUGE_FUNCTION_ATTRIBUTES SIMDE_FUNCTION_ATTRIBUTES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

#if !defined(SIMDE_X86_AVX512F_NATIVE)

namespace gq::test::emulated {

struct Words {
  std::uint64_t w[8];
};

inline Words words_of(simde__m512i v) {
  Words r;
  simde_mm512_storeu_si512(r.w, v);
  return r;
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

}  // namespace gq::test::emulated

// The compiler's own headers may have defined some of these names as macros already.
#undef _mm512_cmplt_epu64_mask
#undef _mm512_mask_cmplt_epu64_mask
#undef _mm512_cmpeq_epu64_mask
#undef _mm512_mask_cmpeq_epu64_mask
#undef _mm512_alignr_epi64
#undef _mm512_maskz_loadu_epi64
#undef _mm512_mask_storeu_epi64
#define _mm512_cmplt_epu64_mask(a, b) ::gq::test::emulated::cmplt_epu64_mask((a), (b))
#define _mm512_mask_cmplt_epu64_mask(k, a, b) \
  static_cast<simde__mmask8>((k) & ::gq::test::emulated::cmplt_epu64_mask((a), (b)))
#define _mm512_cmpeq_epu64_mask(a, b) ::gq::test::emulated::cmpeq_epu64_mask((a), (b))
#define _mm512_mask_cmpeq_epu64_mask(k, a, b) \
  static_cast<simde__mmask8>((k) & ::gq::test::emulated::cmpeq_epu64_mask((a), (b)))
#define _mm512_alignr_epi64(a, b, imm) ::gq::test::emulated::alignr_epi64((a), (b), (imm))
#define _mm512_maskz_loadu_epi64(k, p) ::gq::test::emulated::maskz_loadu_epi64((k), (p))
#define _mm512_mask_storeu_epi64(p, k, a) ::gq::test::emulated::mask_storeu_epi64((p), (k), (a))

#endif

// The same definitions as field/detail/simd_target.h and hash/detail/tip5_batch_kernels.h give
// where the target has the instructions (an identical redefinition there is allowed).
#define GQ_FIELD_AVX512 1
#define GQ_TIP5_HAVE_AVX512 1
#define GQ_AVX512_EMULATED 1
