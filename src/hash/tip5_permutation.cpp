#include "hash/tip5_permutation.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "hash/detail/tip5_constants.h"
#include "hash/detail/tip5_kernels.h"
#include "platform/check.h"
#if defined(__AVX2__)
#include "hash/detail/tip5_avx2.h"
#endif

namespace gq::hash {

namespace {

using field::Goldilocks;
using Words = std::array<std::uint64_t, tip5_state_width>;

void reduce_lanes(Tip5State& state) {
  for (Goldilocks& x : state) x = x.canonical();
}

template <void (*Kernel)(std::uint64_t*)>
void run_kernel(Tip5State& state) {
  Words w = std::bit_cast<Words>(state);
  Kernel(w.data());
  state = std::bit_cast<Tip5State>(w);
}

Goldilocks power7(Goldilocks x) {
  const Goldilocks x3 = x.square() * x;
  return x3.square() * x;
}

}  // namespace

namespace detail {

std::string_view tip5_fast_kernel_name() {
#if defined(__AVX2__)
  return "avx2";
#else
  return "portable";
#endif
}

void tip5_rounds_portable_on(Tip5State& state) { run_kernel<tip5_rounds_portable>(state); }

void tip5_rounds_avx2_on(Tip5State& state) {
#if defined(__AVX2__)
  run_kernel<tip5_rounds_avx2>(state);
#else
  run_kernel<tip5_rounds_portable>(state);
#endif
}

void tip5_linear_layer_portable_on(Words& words) { tip5_linear_layer_fast(words.data()); }

void tip5_linear_layer_avx2_on(Words& words) {
#if defined(__AVX2__)
  __m256i v[4];
  for (int q = 0; q < 4; ++q) v[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words.data() + 4 * q));
  tip5_avx2_bare_linear_layer(v);
  for (int q = 0; q < 4; ++q) _mm256_storeu_si256(reinterpret_cast<__m256i*>(words.data() + 4 * q), v[q]);
#else
  tip5_linear_layer_fast(words.data());
#endif
}

}  // namespace detail

void tip5_permutation_core(Tip5State& state) {
#if defined(__AVX2__)
  run_kernel<detail::tip5_rounds_avx2>(state);
#else
  run_kernel<detail::tip5_rounds_portable>(state);
#endif
}

void Tip5Permutation::permute_mut(Tip5State& state) {
  reduce_lanes(state);
  tip5_permutation_core(state);
}

void Tip5Permutation::absorb_chunks(Tip5State& state, const Goldilocks* values, std::size_t chunks) {
  static_assert(detail::tip5_rate_lanes == tip5_rate && sizeof(Goldilocks) == sizeof(std::uint64_t));
#if defined(__AVX2__)
  Words w = std::bit_cast<Words>(state);
  detail::tip5_absorb_chunks_avx2(w.data(), reinterpret_cast<const std::uint64_t*>(values), chunks);
  state = std::bit_cast<Tip5State>(w);
#else
  for (std::size_t c = 0; c < chunks; ++c, values += tip5_rate) {
    std::copy(values, values + tip5_rate, state.begin());
    permute_mut(state);
  }
#endif
}

void Tip5PlainPermutation::round(Tip5State& state, std::size_t r) {
  GQ_CHECK(r < detail::tip5_rounds, "Tip5 round index out of range");
  for (std::size_t i = 0; i < detail::tip5_lookup_lanes; ++i)
    state[i] = Goldilocks(detail::tip5_split_and_lookup(state[i].as_canonical_u64()));
  for (std::size_t i = detail::tip5_lookup_lanes; i < tip5_state_width; ++i) state[i] = power7(state[i]);
  Tip5State next;
  for (std::size_t i = 0; i < tip5_state_width; ++i) {
    field::u128 acc = 0;
    for (std::size_t j = 0; j < tip5_state_width; ++j) {
      const std::uint64_t c = detail::tip5_mds_column[(i + tip5_state_width - j) % tip5_state_width];
      acc += static_cast<field::u128>(c) * state[j].as_canonical_u64();
    }
    next[i] = Goldilocks(static_cast<std::uint64_t>(acc % Goldilocks::order));
  }
  for (std::size_t i = 0; i < tip5_state_width; ++i)
    state[i] = (next[i] + Goldilocks(detail::tip5_round_constants[r][i])).canonical();
}

void Tip5PlainPermutation::permute_mut(Tip5State& state) {
  reduce_lanes(state);
  for (std::size_t r = 0; r < detail::tip5_rounds; ++r) round(state, r);
}

}  // namespace gq::hash
