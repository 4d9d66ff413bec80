// The AVX2 batched kernel: the generic batched rounds on four states per call.
#include "hash/detail/tip5_batch_kernels.h"

#if defined(__AVX2__)
#include "hash/detail/tip5_avx2.h"
#include "hash/detail/tip5_batch_impl.h"

namespace gq::hash::detail {

static_assert(Tip5Avx2Ops::width == tip5_batch_width_avx2);

void tip5_batch_permute_avx2(std::uint64_t* states) { Tip5BatchRounds<Tip5Avx2Ops>::permute(states); }

void tip5_batch_absorb_avx2(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  Tip5BatchRounds<Tip5Avx2Ops>::absorb(states, rows, chunks);
}

}  // namespace gq::hash::detail
#endif
