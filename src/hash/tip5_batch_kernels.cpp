// The list of batched Tip5 kernels this build carries, and the choice among them.
#include "hash/detail/tip5_batch_kernels.h"

#include <atomic>

#include "platform/check.h"

namespace gq::hash::detail {

namespace {

// The last entry is the default, so the order is one of preference; the portable entry keeps the
// list non-empty in every build.
constexpr Tip5BatchKernel kernels[] = {
    {"portable", tip5_batch_width_portable, tip5_batch_permute_portable, tip5_batch_absorb_portable},
#if defined(__AVX2__)
    {"avx2", tip5_batch_width_avx2, tip5_batch_permute_avx2, tip5_batch_absorb_avx2},
#endif
#if defined(GQ_TIP5_HAVE_AVX512)
    {"avx512", tip5_batch_width_avx512, tip5_batch_permute_avx512, tip5_batch_absorb_avx512},
#endif
};

// State buffers rounded up to the maximum width must hold whole calls: with a maximum of 8, 7 rows
// get 8 states, but a kernel of width 3 would touch 9.
static_assert([] {
  for (const Tip5BatchKernel& k : kernels)
    if (tip5_batch_max_width % k.width != 0) return false;
  return true;
}());

// Null unless a test chose a kernel.
std::atomic<const Tip5BatchKernel*> chosen_for_test{nullptr};

}  // namespace

std::span<const Tip5BatchKernel> tip5_batch_kernels() { return kernels; }

const Tip5BatchKernel& tip5_batch_kernel() {
  const Tip5BatchKernel* chosen = chosen_for_test.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : kernels[std::size(kernels) - 1];
}

// Remembers the choice in force, null for the default, so nested scopes restore it when they end
// in reverse order. The choice is shared by all threads.
ScopedTip5BatchKernel::ScopedTip5BatchKernel(std::string_view name) : previous_(chosen_for_test.load()) {
  const Tip5BatchKernel* found = nullptr;
  for (const Tip5BatchKernel& k : kernels)
    if (k.name == name) found = &k;
  GQ_CHECK(found != nullptr, "no batched Tip5 kernel of that name in this build");
  chosen_for_test.store(found, std::memory_order_release);
}

ScopedTip5BatchKernel::~ScopedTip5BatchKernel() {
  chosen_for_test.store(previous_, std::memory_order_release);
}

}  // namespace gq::hash::detail
