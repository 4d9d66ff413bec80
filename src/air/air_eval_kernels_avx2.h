#pragma once
// The AVX2 kernel of an AIR's evaluation at a group of points, for the AVX2 kernel files
// that instantiate it (GQ_AIR_EVAL_KERNEL(avx2, A), air/air_eval_kernels.h).

#if !defined(__AVX2__)
#error "air_eval_kernels_avx2.h belongs to the files compiled for avx2"
#endif

#include "air/air_eval_kernels.h"
#include "field/detail/packed_goldilocks_avx2.h"

namespace gq::air::avx2 {

template <class A>
const AirEvalKernel<A>& air_eval_kernel() {
  static constexpr AirEvalKernel<A> table =
      detail::air_eval_kernel_over<field::PackedGoldilocksAvx2, A>("avx2", GQ_KERNEL_ISA(Avx2));
  return table;
}

}  // namespace gq::air::avx2
