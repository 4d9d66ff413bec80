// The AVX-512 batched kernel: the generic batched rounds on eight states per call.
#include "hash/detail/tip5_batch_kernels.h"

#if defined(GQ_TIP5_HAVE_AVX512)
#include "hash/detail/tip5_avx512.h"
#include "hash/detail/tip5_batch_impl.h"

namespace gq::hash::detail {

static_assert(Tip5Avx512Ops::width == tip5_batch_width_avx512);

void tip5_batch_permute_avx512(std::uint64_t* states) { Tip5BatchRounds<Tip5Avx512Ops>::permute(states); }

void tip5_batch_absorb_avx512(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  Tip5BatchRounds<Tip5Avx512Ops>::absorb(states, rows, chunks);
}

}  // namespace gq::hash::detail
#endif
