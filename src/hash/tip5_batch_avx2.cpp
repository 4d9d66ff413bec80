// The AVX2 batched kernel: the single-state AVX2 rounds on each of four states in turn.
//
// With sixteen 256-bit registers, the generic batched layout (one register per lane of the state,
// four states side by side: sixteen registers for the state alone) spills on every step, and on
// the machines measured it permuted about 15 % slower per state than the single-state kernel,
// which holds a state in four registers and overlaps its own independent chains.
#include "hash/detail/tip5_batch_kernels.h"

#if defined(__AVX2__)
#include "hash/detail/tip5_avx2.h"

namespace gq::hash::detail {

// Any words in (the rounds read the bytes of canonical words), canonical out.
void tip5_batch_permute_avx2(std::uint64_t* states) {
  for (std::size_t k = 0; k < tip5_batch_width_avx2; ++k) {
    std::uint64_t* state = states + 16 * k;
    __m256i v[4];
    for (int q = 0; q < 4; ++q)
      v[q] = tip5_avx2_canonical(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 4 * q)));
    tip5_avx2_rounds_in_registers(v);
    for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 4 * q), v[q]);
  }
}

// No chunks leaves the states as they are, words not reduced, as in the other kernels.
void tip5_batch_absorb_avx2(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  if (chunks == 0) return;
  for (std::size_t k = 0; k < tip5_batch_width_avx2; ++k) tip5_absorb_chunks_avx2(states + 16 * k, rows[k], chunks);
}

}  // namespace gq::hash::detail
#endif
