// The field's kernels this program carries, narrowest first, and the choice among them: the DFT
// (detail/dft_kernels.h), the matrix products (detail/matrix_kernels.h) and the element-wise
// and batch-inversion kernels (detail/vector_kernels.h).
#include <algorithm>
#include <vector>

#include "field/detail/dft_kernels.h"
#include "field/detail/matrix_kernels.h"
#include "field/detail/vector_kernels.h"
#include "field/parallel_dft.h"
#include "platform/check.h"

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

namespace {

// The tables in the order of the DftKernel names.
const DftStripKernel* table_of(DftKernel kernel) { return dft_tables[static_cast<std::size_t>(kernel)]; }

const std::vector<DftKernel>& runnable_dft_kernels() {
  static const std::vector<DftKernel> kernels = [] {
    std::vector<DftKernel> out;
    for (DftKernel k : {DftKernel::Portable, DftKernel::Avx2, DftKernel::Avx512})
      if (platform::host_supports(table_of(k)->isa)) out.push_back(k);
    return out;
  }();
  return kernels;
}

}  // namespace

std::span<const DftKernel> compiled_dft_kernels() { return runnable_dft_kernels(); }

void force_dft_kernel_for_testing(DftKernel kernel) {
  const std::vector<DftKernel>& runnable = runnable_dft_kernels();
  GQ_CHECK(std::ranges::find(runnable, kernel) != runnable.end(), "DFT kernel not compiled in this build");
  dft_kernels.force_for_testing(kernel == runnable.back() ? nullptr : table_of(kernel));
}

DftKernel active_dft_kernel() {
  const DftStripKernel* active = &dft_kernels.active();
  for (DftKernel k : {DftKernel::Portable, DftKernel::Avx2, DftKernel::Avx512})
    if (table_of(k) == active) return k;
  GQ_CHECK(false, "the active DFT kernel has no name");
  return DftKernel::Portable;
}

}  // namespace gq::field::detail
