#pragma once
// The AVX-512 kernel of an AIR's evaluation at a group of points, for the AVX-512 kernel files
// that instantiate it (GQ_AIR_EVAL_KERNEL(avx512, A), air/air_eval_kernels.h).

#if !defined(__AVX512F__) && !defined(GQ_AVX512_EMULATED)
#error "air_eval_kernels_avx512.h belongs to the files compiled for avx512"
#endif

#include "air/air_eval_kernels.h"
#include "field/detail/packed_goldilocks_avx512.h"

namespace gq::air::avx512 {

template <class A>
const AirEvalKernel<A>& air_eval_kernel() {
  static constexpr AirEvalKernel<A> table =
      detail::air_eval_kernel_over<field::PackedGoldilocksAvx512, A>("avx512", GQ_KERNEL_ISA(Avx512));
  return table;
}

}  // namespace gq::air::avx512
