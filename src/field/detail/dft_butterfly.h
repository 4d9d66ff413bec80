#pragma once
// The butterflies of the DFT engine, applied to runs of values (row segments of a strip).
//
// Two butterflies, on rows in[0], in[1] into out[0], out[1], inverse to each other up to a
// factor 2:
// - ct2: a, b -> a + t b, a - t b (the forward transform);
// - gs2: x, y -> x + y, (x - y) t (the inverse transform, with t the inverse twiddle); the scaled
//   form multiplies x + y by c as well (t then already includes c);
// and their radix-4 forms ct4 and gs4, two stages in one pass over four rows, and radix-8 forms
// ct8 and gs8, three stages over eight rows.
// Inputs must be canonical unless `CanonIn` is set (then any word is accepted); outputs are
// always canonical. Since a canonical result is unique, every kernel returns the very words of
// the portable one. Runs of any length are accepted; input and output runs are either the same
// or disjoint.
//
// The kernels, narrowest first:
// - `DftButterflyPortable` (detail/dft_butterfly_portable.h): plain scalar field arithmetic,
//   always compiled, the oracle;
// - `DftButterflyAvx2`: four lanes per instruction, when the build targets AVX2;
// - `DftButterflyAvx512`: eight lanes, when it targets AVX-512 F and DQ (`GQ_FIELD_AVX512`; the
//   AVX2 kernel comes with it).
// Both vector kernels are one template (detail/dft_butterfly_vector.h) over their lane
// operations. `DftButterfly` names the widest the build has; parallel_dft.cpp chooses the kernel
// once per transform (tests may force any compiled one). The vector kernels inline into their
// caller's loops, which hoist their constants.

#include "field/detail/dft_butterfly_portable.h"
#include "field/detail/simd_target.h"

#if defined(__AVX2__)
#include "field/detail/dft_lanes_avx2.h"
#endif
#if defined(GQ_FIELD_AVX512)
#include "field/detail/dft_lanes_avx512.h"
#endif

namespace gq::field::detail {

#if defined(GQ_FIELD_AVX512)
using DftButterfly = DftButterflyAvx512;
#elif defined(__AVX2__)
using DftButterfly = DftButterflyAvx2;
#else
using DftButterfly = DftButterflyPortable;
#endif

}  // namespace gq::field::detail
