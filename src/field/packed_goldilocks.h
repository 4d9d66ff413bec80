#pragma once
// The packed Goldilocks types (packed_goldilocks_portable.h), and the names that pick one of them
// when the program is compiled, for the code that still chooses its lane type by the build's
// instruction-set flags:
// - `PackedGoldilocks`: four lanes, `PackedGoldilocksAvx2` where the file is compiled for AVX2,
//   `PackedGoldilocksPortable` otherwise;
// - `PackedGoldilocksWidest`: `PackedGoldilocksAvx512` where it is compiled for AVX-512 F and
//   DQ (`GQ_FIELD_AVX512`), `PackedGoldilocks` otherwise;
// - `PackedBinomialExtension`: the extension over `PackedGoldilocks`.
// A file compiled with other flags than its callers sees other types under these names, so the
// field folder itself uses none of them: its vector code lives in kernels chosen at run time
// (detail/dft_kernels.h, detail/matrix_kernels.h, detail/vector_kernels.h). The files of those
// kernels include the lane header of their instruction set instead of this one.

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks_portable.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#define GQ_FIELD_AVX512 1
#endif

#if defined(__AVX2__)
#include "field/detail/packed_goldilocks_avx2.h"
namespace gq::field {
using PackedGoldilocks = PackedGoldilocksAvx2;
inline constexpr bool packed_goldilocks_is_avx2 = true;
}  // namespace gq::field
#else
namespace gq::field {
using PackedGoldilocks = PackedGoldilocksPortable;
inline constexpr bool packed_goldilocks_is_avx2 = false;
}  // namespace gq::field
#endif

#if defined(GQ_FIELD_AVX512)
#include "field/detail/packed_goldilocks_avx512.h"
namespace gq::field {
using PackedGoldilocksWidest = PackedGoldilocksAvx512;
}  // namespace gq::field
#else
namespace gq::field {
using PackedGoldilocksWidest = PackedGoldilocks;
}  // namespace gq::field
#endif

namespace gq::field {
using PackedBinomialExtension = BinomialExtensionOf<PackedGoldilocks>;
}  // namespace gq::field
