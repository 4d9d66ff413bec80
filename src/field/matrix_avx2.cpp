// The avx2 matrix kernels: four lanes in an AVX2 register (PackedGoldilocksAvx2), and the
// avx2 DFT butterflies for the top stages of extension_rows.
#include "field/detail/dft_lanes_avx2.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/matrix_kernels_impl.h"
#include "field/detail/packed_goldilocks_avx2.h"

namespace gq::field::avx2 {

constinit const detail::MatrixKernel matrix_kernel =
    detail::MatrixKernels<PackedGoldilocksAvx2, detail::DftButterflyAvx2>::table("avx2", GQ_KERNEL_ISA(Avx2));

}  // namespace gq::field::avx2
