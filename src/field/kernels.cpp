// The field's kernels this program carries, narrowest first, and the choice among them: the DFT
// (detail/dft_kernels.h), the matrix products (detail/matrix_kernels.h) and the element-wise
// and batch-inversion kernels (detail/vector_kernels.h).
#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/vector_kernels.h"

namespace gq::field::detail {

namespace {

constexpr const DftStripKernel* dft_tables[] = {&portable::dft_kernel, &avx2::dft_kernel,
                                                &avx512::dft_kernel};
constexpr const MatrixKernel* matrix_tables[] = {&portable::matrix_kernel, &avx2::matrix_kernel,
                                                 &avx512::matrix_kernel};
constexpr const VectorKernel* vector_tables[] = {&portable::vector_kernel, &avx2::vector_kernel,
                                                 &avx512::vector_kernel};

}  // namespace

constinit const platform::KernelChoice<DftStripKernel> dft_kernels("dft", dft_tables);
constinit const platform::KernelChoice<MatrixKernel> matrix_kernels("matrix", matrix_tables);
constinit const platform::KernelChoice<VectorKernel> vector_kernels("field vector", vector_tables);

}  // namespace gq::field::detail
