// The AVX2 Tip5 kernels: one state in four registers, and in a batch the same rounds on each of
// four states in turn.
//
// With sixteen 256-bit registers, the generic batched layout (one register per lane of the state,
// four states side by side: sixteen registers for the state alone) spills on every step, and on
// the machines measured it permuted about 15 % slower per state than the single-state kernel,
// which holds a state in four registers and overlaps its own independent chains.
#include "hash/detail/tip5_kernels.h"
#include "hash/detail/tip5_rounds_avx2.h"

namespace gq::hash::avx2 {

namespace {

constexpr std::size_t batch_width = 4;

void linear_layer(std::uint64_t* words) {
  __m256i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 4 * q));
  tip5_avx2_bare_linear_layer(v);
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 4 * q), v[q]);
}

// Any words in (the rounds read the bytes of canonical words), canonical out.
void batch_permute(std::uint64_t* states) {
  for (std::size_t k = 0; k < batch_width; ++k) {
    std::uint64_t* state = states + 16 * k;
    __m256i v[4];
    for (int q = 0; q < 4; ++q)
      v[q] = tip5_avx2_canonical(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q)));
    tip5_avx2_rounds_in_registers(v);
    for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
  }
}

// No chunks leaves the states as they are, words not reduced, as in the other kernels.
void batch_absorb(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  if (chunks == 0) return;
  for (std::size_t k = 0; k < batch_width; ++k) tip5_absorb_chunks_avx2(states + 16 * k, rows[k], chunks);
}

}  // namespace

constinit const detail::Tip5Kernel tip5_kernel{"avx2", GQ_KERNEL_ISA(Avx2), tip5_rounds_avx2,
                                               tip5_absorb_chunks_avx2, linear_layer};
constinit const detail::Tip5BatchKernel tip5_batch_kernel{"avx2", GQ_KERNEL_ISA(Avx2), batch_width, batch_permute,
                                                          batch_absorb};

}  // namespace gq::hash::avx2
