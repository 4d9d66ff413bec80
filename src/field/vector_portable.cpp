// The portable vector kernels: four scalar lanes (PackedGoldilocksPortable), the oracle of the
// vector kernels.
#include "field/detail/vector_kernels.h"
#include "field/detail/vector_kernels_impl.h"
#include "field/packed_goldilocks_portable.h"

namespace gq::field::portable {

namespace {
using Kernels = detail::VectorKernels<PackedGoldilocksPortable>;
using Inversion = detail::BatchInversion<PackedGoldilocksPortable>;
}  // namespace

constinit const detail::VectorKernel vector_kernel{
    "portable",         platform::Isa::Portable, Kernels::scale,
    Kernels::dif_pairs, Inversion::base_chunk,   Inversion::extension_chunk};

}  // namespace gq::field::portable
