// The avx2 test-side lane kernels: PackedGoldilocksAvx2 and DftButterflyAvx2.
#include "field/detail/dft_lanes_avx2.h"
#include "field/detail/packed_goldilocks_avx2.h"
#include "lane_kernels.h"
#include "lane_kernels_impl.h"

namespace gq::field::test::avx2 {

constinit const LaneKernels lanes =
    LaneKernelsOf<PackedGoldilocksAvx2, field::detail::DftButterflyAvx2>::table("avx2", GQ_KERNEL_ISA(Avx2));

}  // namespace gq::field::test::avx2
