// The AVX-512 VBMI batched Tip5 kernel: the generic batched rounds on eight states per call.
#include "hash/detail/tip5_batch_impl.h"
#include "hash/detail/tip5_kernels.h"
#include "hash/detail/tip5_rounds_avx512vbmi.h"

namespace gq::hash::avx512vbmi {

namespace {

using Rounds = detail::Tip5BatchRounds<Tip5Avx512Ops>;

void batch_permute(std::uint64_t* states) { Rounds::permute(states); }

void batch_absorb(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  Rounds::absorb(states, rows, chunks);
}

}  // namespace

constinit const detail::Tip5BatchKernel tip5_batch_kernel{"avx512vbmi", GQ_KERNEL_ISA(Avx512Vbmi),
                                                          Tip5Avx512Ops::width, batch_permute, batch_absorb};

}  // namespace gq::hash::avx512vbmi
