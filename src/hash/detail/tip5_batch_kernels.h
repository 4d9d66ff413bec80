#pragma once
// The batched Tip5 kernels: each permutes, or absorbs whole chunks into, `width` independent
// states per call, the function of `Tip5Permutation` on every state.
//
//   portable  width 4, a plain loop of the portable single-state rounds (the oracle)
//   avx2      width 4, builds targeting AVX2 (the single-state AVX2 rounds, state after state)
//   avx512    width 8, builds targeting AVX-512 F, BW, DQ and VBMI (the S-box is a byte permute)
//
// The build's flags decide which kernels exist (the default build targets its own machine);
// `tip5_batch_kernel` gives the widest, chosen once per batch of leaves or nodes by the caller.
// Tests run each kernel through `ScopedTip5BatchKernel`.
//
// States are 16 words each, side by side (state k at states + 16 k), any words in, canonical
// out. Rows need no alignment, and each must hold 10 `chunks` readable words; a caller with fewer
// rows than the width repeats one and ignores its states.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VBMI__)
#define GQ_TIP5_HAVE_AVX512 1
#endif

namespace gq::hash::detail {

// States per call of each kernel.
inline constexpr std::size_t tip5_batch_width_portable = 4;
inline constexpr std::size_t tip5_batch_width_avx2 = 4;
inline constexpr std::size_t tip5_batch_width_avx512 = 8;
// The widest of them: a number of rows that fills whole calls of every kernel.
inline constexpr std::size_t tip5_batch_max_width = 8;

struct Tip5BatchKernel {
  std::string_view name;
  std::size_t width;
  // Permutes `width` states in place.
  void (*permute)(std::uint64_t* states);
  // For each of `chunks` chunks: words 10 c .. 10 c + 9 of rows[k] overwrite lanes 0-9 of state
  // k, then every state is permuted.
  void (*absorb)(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks);
};

void tip5_batch_permute_portable(std::uint64_t* states);
void tip5_batch_absorb_portable(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks);
#if defined(__AVX2__)
void tip5_batch_permute_avx2(std::uint64_t* states);
void tip5_batch_absorb_avx2(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks);
#endif
#if defined(GQ_TIP5_HAVE_AVX512)
void tip5_batch_permute_avx512(std::uint64_t* states);
void tip5_batch_absorb_avx512(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks);
#endif

// Every kernel of this build, narrowest first (the portable one first).
std::span<const Tip5BatchKernel> tip5_batch_kernels();

// The kernel to use: the widest of this build, unless a test chose another.
const Tip5BatchKernel& tip5_batch_kernel();

// Test hook: while it lives, `tip5_batch_kernel` is the kernel of that name (which must exist in
// this build). Not for production code; not nestable across threads.
class ScopedTip5BatchKernel {
 public:
  explicit ScopedTip5BatchKernel(std::string_view name);
  ~ScopedTip5BatchKernel();
  ScopedTip5BatchKernel(const ScopedTip5BatchKernel&) = delete;
  ScopedTip5BatchKernel& operator=(const ScopedTip5BatchKernel&) = delete;

 private:
  const Tip5BatchKernel* previous_;
};

}  // namespace gq::hash::detail
