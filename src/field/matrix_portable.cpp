// The portable matrix kernels: four scalar lanes (PackedGoldilocksPortable), the oracle of the
// vector kernels.
#include "field/detail/dft_butterfly_portable.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/matrix_kernels_impl.h"
#include "field/packed_goldilocks_portable.h"

namespace gq::field::portable {

constinit const detail::MatrixKernel matrix_kernel =
    detail::MatrixKernels<PackedGoldilocksPortable, detail::DftButterflyPortable>::table(
        "portable", platform::Isa::Portable);

}  // namespace gq::field::portable
