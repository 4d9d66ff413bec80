/*
 * Holds one process-wide choice of quotient kernel, which a test can replace after a check against
 * the compiled list.
 */
#include "stark/detail/quotient_kernel.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "platform/check.h"

namespace gq::stark::detail {
namespace {

// Order matters: the last entry is the default.
constexpr QuotientKernel compiled_kernels[] = {
    QuotientKernel::Portable,
    QuotientKernel::Packed,
#if defined(GQ_FIELD_AVX512)
    QuotientKernel::Avx512,
#endif
};

// Avx512 when GQ_FIELD_AVX512 is defined, otherwise Packed.
std::atomic<QuotientKernel> active_kernel{std::end(compiled_kernels)[-1]};

}  // namespace

std::span<const QuotientKernel> compiled_quotient_kernels() { return compiled_kernels; }

void force_quotient_kernel_for_testing(QuotientKernel kernel) {
  GQ_CHECK(std::ranges::find(compiled_kernels, kernel) != std::end(compiled_kernels),
           "quotient kernel not compiled in this build");
  // Stays in force for all threads until the next call; nothing here restores the default.
  active_kernel.store(kernel);
}

QuotientKernel active_quotient_kernel() { return active_kernel.load(); }

}  // namespace gq::stark::detail
