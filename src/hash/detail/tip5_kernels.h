#pragma once
// The Tip5 kernels, in two families chosen at run time (platform/kernel_choice.h):
//
// `Tip5Kernel`, one state at a time (the sponge, the challenger, single compressions):
//   portable    the fast portable rounds (detail/tip5_rounds_portable.h), the oracle
//   avx2        one state in four 256-bit registers (detail/tip5_rounds_avx2.h)
//
// `Tip5BatchKernel`, `width` independent states per call (Merkle leaves and nodes in batches),
// the function of `Tip5Permutation` on every state:
//   portable    width 4, the portable rounds state after state, the oracle
//   avx2        width 4, the single-state AVX2 rounds state after state
//   avx512vbmi  width 8, eight states side by side, the S-box a byte permute
//                (detail/tip5_rounds_avx512vbmi.h)
// A caller takes `tip5_batch_kernel()` once per batch of leaves or nodes.
//
// States are 16 words each, side by side (state k at states + 16 k), any words in, canonical
// out. Rows need no alignment, and each must hold 10 `chunks` readable words; a caller with fewer
// rows than the width repeats one and ignores its states.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/isa.h"
#include "platform/kernel_choice.h"

namespace gq::hash::detail {

struct Tip5Kernel {
  std::string_view name;
  platform::Isa isa;
  // The five rounds on canonical lanes; canonical out.
  void (*rounds)(std::uint64_t* state);
  // For each of `chunks` runs of 10 words (any words), the run into lanes 0-9 of `state` (any
  // words), then the rounds; canonical out. No chunks leaves the state as it is.
  void (*absorb_chunks)(std::uint64_t* state, const std::uint64_t* words, std::size_t chunks);
  // The linear layer alone (no round constant) on any 64-bit words; canonical out. For tests.
  void (*linear_layer)(std::uint64_t* state);
};

struct Tip5BatchKernel {
  std::string_view name;
  platform::Isa isa;
  std::size_t width;
  // Permutes `width` states in place.
  void (*permute)(std::uint64_t* states);
  // For each of `chunks` chunks: words 10 c .. 10 c + 9 of rows[k] overwrite lanes 0-9 of state
  // k, then every state is permuted.
  void (*absorb)(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks);
};

// The widest batch of all kernels: a number of rows that fills whole calls of every one.
inline constexpr std::size_t tip5_batch_max_width = 8;

extern const platform::KernelChoice<Tip5Kernel> tip5_kernels;
extern const platform::KernelChoice<Tip5BatchKernel> tip5_batch_kernels;

inline const Tip5Kernel& tip5_kernel() { return tip5_kernels.active(); }
inline const Tip5BatchKernel& tip5_batch_kernel() { return tip5_batch_kernels.active(); }

}  // namespace gq::hash::detail

namespace gq::hash::portable {
extern const detail::Tip5Kernel tip5_kernel;
extern const detail::Tip5BatchKernel tip5_batch_kernel;
}  // namespace gq::hash::portable

namespace gq::hash::avx2 {
extern const detail::Tip5Kernel tip5_kernel;
extern const detail::Tip5BatchKernel tip5_batch_kernel;
}  // namespace gq::hash::avx2

namespace gq::hash::avx512vbmi {
extern const detail::Tip5BatchKernel tip5_batch_kernel;
}  // namespace gq::hash::avx512vbmi
