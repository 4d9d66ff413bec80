// The avx512 test-side lane kernels: PackedGoldilocksAvx512 and DftButterflyAvx512.
#include "field/detail/dft_lanes_avx512.h"
#include "field/detail/packed_goldilocks_avx512.h"
#include "lane_kernels.h"
#include "lane_kernels_impl.h"

namespace gq::field::test::avx512 {

constinit const LaneKernels lanes =
    LaneKernelsOf<PackedGoldilocksAvx512, field::detail::DftButterflyAvx512>::table("avx512",
                                                                                    GQ_KERNEL_ISA(Avx512));

}  // namespace gq::field::test::avx512
