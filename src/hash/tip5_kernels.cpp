// The Tip5 kernels this program carries, narrowest first, and the choice among them.
#include "hash/detail/tip5_kernels.h"

namespace gq::hash::detail {

namespace {

constexpr const Tip5Kernel* single[] = {&portable::tip5_kernel, &avx2::tip5_kernel};
constexpr const Tip5BatchKernel* batched[] = {&portable::tip5_batch_kernel, &avx2::tip5_batch_kernel,
                                              &avx512vbmi::tip5_batch_kernel};

}  // namespace

constinit const platform::KernelChoice<Tip5Kernel> tip5_kernels("tip5", single);
constinit const platform::KernelChoice<Tip5BatchKernel> tip5_batch_kernels("tip5 batch", batched);

}  // namespace gq::hash::detail
