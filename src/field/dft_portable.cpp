// The portable DFT kernel: the strip passes over the plain scalar butterflies, the oracle of the
// vector kernels.
#include "field/detail/dft_butterfly_portable.h"
#include "field/detail/dft_kernels.h"
#include "field/detail/strip_pass_impl.h"

namespace gq::field::portable {

constinit const detail::DftStripKernel dft_kernel =
    detail::DftPasses<detail::DftButterflyPortable>::table("portable", platform::Isa::Portable);

}  // namespace gq::field::portable
