#pragma once
// The quotient's AVX-512 kernel for any AIR type, for the AVX-512 kernel files that instantiate
// it (GQ_STARK_QUOTIENT_KERNEL(avx512, Air), stark/quotient_kernels.h).

#if !defined(__AVX512F__) && !defined(GQ_AVX512_EMULATED)
#error "quotient_kernels_avx512.h belongs to the files compiled for avx512"
#endif

#include "field/detail/packed_goldilocks_avx512.h"
#include "stark/detail/lane_transpose_avx512.h"
#include "stark/quotient_kernels.h"
#include "stark/quotient_rows_impl.h"

namespace gq::stark::avx512 {

template <class Air>
const QuotientRowKernel<Air>& quotient_row_kernel() {
  static constexpr QuotientRowKernel<Air> table =
      detail::quotient_row_kernel_over<field::PackedGoldilocksAvx512, Air>("avx512", GQ_KERNEL_ISA(Avx512));
  return table;
}

}  // namespace gq::stark::avx512
