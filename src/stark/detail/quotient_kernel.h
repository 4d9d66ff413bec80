#pragma once
// Which lane type the quotient evaluates its points with, chosen once per quotient:
// - `Portable`: scalar `Goldilocks`, one point at a time; always compiled, the oracle;
// - `Packed`: the build's four-lane type (`PackedGoldilocks`: AVX2 when the build targets it);
// - `Avx512`: eight lanes, in builds that target AVX-512 (`GQ_FIELD_AVX512`).
// Every kernel gives every point the very same words (the field operations agree word for word,
// and so do the constraint folds), so the choice never shows in a proof. The widest compiled
// kernel runs unless a test forces another.

#include <span>

#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"

namespace gq::stark::detail {

enum class QuotientKernel { Portable, Packed, Avx512 };

// The kernels this build compiles, narrowest first.
std::span<const QuotientKernel> compiled_quotient_kernels();
// Test hook: every later quotient runs `kernel`, which must be compiled ("quotient kernel not
// compiled in this build" otherwise), until the hook is called again.
void force_quotient_kernel_for_testing(QuotientKernel kernel);
QuotientKernel active_quotient_kernel();

// Calls body.template operator()<P>() with the lane type of `kernel`, which must be compiled.
template <class Body>
void with_quotient_lanes(QuotientKernel kernel, Body&& body) {
#if defined(GQ_FIELD_AVX512)
  if (kernel == QuotientKernel::Avx512) {
    body.template operator()<field::PackedGoldilocksAvx512>();
    return;
  }
#endif
  if (kernel == QuotientKernel::Packed) {
    body.template operator()<field::PackedGoldilocks>();
    return;
  }
  body.template operator()<field::Goldilocks>();
}

}  // namespace gq::stark::detail
