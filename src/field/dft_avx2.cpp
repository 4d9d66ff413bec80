// The avx2 DFT kernel: the strip passes over the vector butterflies on four lanes per register.
#include "field/detail/dft_kernels.h"
#include "field/detail/dft_lanes_avx2.h"
#include "field/detail/strip_pass_impl.h"

namespace gq::field::avx2 {

constinit const detail::DftStripKernel dft_kernel =
    detail::DftPasses<detail::DftButterflyAvx2>::table("avx2", GQ_KERNEL_ISA(Avx2));

}  // namespace gq::field::avx2
