// The avx512 vector kernels: eight lanes in an AVX-512 register (PackedGoldilocksAvx512) for the
// element-wise products; the batch inversion is the avx2 kernel's, whose four lanes fix its words.
#include "field/detail/packed_goldilocks_avx512.h"
#include "field/detail/vector_kernels.h"
#include "field/detail/vector_kernels_impl.h"

namespace gq::field::avx512 {

namespace {
using Kernels = detail::VectorKernels<PackedGoldilocksAvx512>;
}  // namespace

constinit const detail::VectorKernel vector_kernel{
    "avx512",           GQ_KERNEL_ISA(Avx512), Kernels::scale,
    Kernels::dif_pairs, avx2::inverse_chunk,   avx2::inverse_chunk_ext};

}  // namespace gq::field::avx512
