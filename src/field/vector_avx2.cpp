// The avx2 vector kernels: four lanes in an AVX2 register (PackedGoldilocksAvx2).
#include "field/detail/packed_goldilocks_avx2.h"
#include "field/detail/vector_kernels.h"
#include "field/detail/vector_kernels_impl.h"

namespace gq::field::avx2 {

namespace {
using Kernels = detail::VectorKernels<PackedGoldilocksAvx2>;
using Inversion = detail::BatchInversion<PackedGoldilocksAvx2>;
}  // namespace

// The two inversion wrappers have external names, unlike the aliases above, because the avx512
// table points to them as well.
void inverse_chunk(const Goldilocks* x, Goldilocks* result, std::size_t n) {
  Inversion::base_chunk(x, result, n);
}

void inverse_chunk_ext(const BinomialExtension* x, BinomialExtension* result, std::size_t n) {
  Inversion::extension_chunk(x, result, n);
}

// constinit requires constant initialization, so the table is complete before any dynamic
// initializer could read it.
constinit const detail::VectorKernel vector_kernel{
    "avx2", GQ_KERNEL_ISA(Avx2), Kernels::scale, Kernels::dif_pairs, inverse_chunk, inverse_chunk_ext};

}  // namespace gq::field::avx2
