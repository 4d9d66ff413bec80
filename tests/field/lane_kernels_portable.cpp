// The portable test-side lane kernels, and the list of every instruction set's.
#include "field/detail/dft_butterfly_portable.h"
#include "field/packed_goldilocks_portable.h"
#include "lane_kernels.h"
#include "lane_kernels_impl.h"

namespace gq::field::test {

namespace portable {
constinit const LaneKernels lanes =
    LaneKernelsOf<PackedGoldilocksPortable, field::detail::DftButterflyPortable>::table(
        "portable", platform::Isa::Portable);
}  // namespace portable

namespace {
constexpr const LaneKernels* tables[] = {&portable::lanes, &avx2::lanes, &avx512::lanes};
}  // namespace

constinit const platform::KernelChoice<LaneKernels> lane_kernels("field test lanes", tables);

}  // namespace gq::field::test
