// The avx512 matrix kernels: eight lanes in an AVX-512 register (PackedGoldilocksAvx512), and the
// avx512 DFT butterflies for the top stages of extension_rows.
#include "field/detail/dft_lanes_avx512.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/matrix_kernels_impl.h"
#include "field/detail/packed_goldilocks_avx512.h"

namespace gq::field::avx512 {

constinit const detail::MatrixKernel matrix_kernel =
    detail::MatrixKernels<PackedGoldilocksAvx512, detail::DftButterflyAvx512>::table("avx512",
                                                                                     GQ_KERNEL_ISA(Avx512));

}  // namespace gq::field::avx512
