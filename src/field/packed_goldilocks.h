#pragma once
// The packed Goldilocks types: several field elements processed as one value, lane by lane.
//
//   PackedGoldilocksPortable  four lanes in plain scalar code (packed_goldilocks_portable.h);
//                             always compiled, the oracle of the others
//   PackedGoldilocksAvx2      four lanes in one AVX2 register (detail/packed_goldilocks_avx2.h)
//   PackedGoldilocksAvx512    eight lanes in one AVX-512 register (detail/packed_goldilocks_avx512.h)
//
// The two wide types are only declared here. Their definitions compile only in the files of their
// instruction set (`*_avx2.cpp`, `*_avx512.cpp`, see platform/isa.h), so that code using them
// exists only where a kernel file instantiates it; the rest of the program names them in
// declarations (the evaluation overloads of an AIR, say) and reaches that code through the
// kernel tables chosen at run time.

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks_portable.h"

namespace gq::field {

template <class Ops>
class PackedGoldilocksVector;

namespace detail {
struct PackedOpsAvx2;
struct PackedOpsAvx512;
}  // namespace detail

using PackedGoldilocksAvx2 = PackedGoldilocksVector<detail::PackedOpsAvx2>;
using PackedGoldilocksAvx512 = PackedGoldilocksVector<detail::PackedOpsAvx512>;

}  // namespace gq::field
