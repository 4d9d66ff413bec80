#pragma once
// The quotient's AVX2 kernel for any AIR type, for the AVX2 kernel files that instantiate it
// (GQ_STARK_QUOTIENT_KERNEL(avx2, Air), stark/quotient_kernels.h).

#if !defined(__AVX2__)
#error "quotient_kernels_avx2.h belongs to the files compiled for avx2"
#endif

#include "field/detail/packed_goldilocks_avx2.h"
#include "stark/detail/lane_transpose_avx2.h"
#include "stark/quotient_kernels.h"
#include "stark/quotient_rows_impl.h"

namespace gq::stark::avx2 {

template <class Air>
const QuotientRowKernel<Air>& quotient_row_kernel() {
  static constexpr QuotientRowKernel<Air> table =
      detail::quotient_row_kernel_over<field::PackedGoldilocksAvx2, Air>("avx2", GQ_KERNEL_ISA(Avx2));
  return table;
}

}  // namespace gq::stark::avx2
