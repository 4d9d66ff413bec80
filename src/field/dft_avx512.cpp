// The avx512 DFT kernel: the strip passes over the vector butterflies on eight lanes per register.
#include "field/detail/dft_kernels.h"
#include "field/detail/dft_lanes_avx512.h"
#include "field/detail/strip_pass_impl.h"

namespace gq::field::avx512 {

constinit const detail::DftStripKernel dft_kernel =
    detail::DftPasses<detail::DftButterflyAvx512>::table("avx512", GQ_KERNEL_ISA(Avx512));

}  // namespace gq::field::avx512
