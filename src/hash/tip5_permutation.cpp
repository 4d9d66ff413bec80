/*
 * Permutes Tip5 states along a fast and a plain path. The fast path copies the lanes into an array
 * of raw words, hands it to the kernel that `tip5_kernel()` returns and copies the result back.
 * The plain path works lane by lane with field operators and 128-bit sums. Both `permute_mut`
 * methods reduce the lanes first, because the round code expects canonical input.
 */
#include "hash/tip5_permutation.h"

#include <bit>
#include <cstdint>

#include "hash/detail/tip5_kernels.h"
#include "hash/detail/tip5_rounds_portable.h"
#include "hash/tip5_constants.h"
#include "platform/check.h"

namespace gq::hash {

namespace {

using field::Goldilocks;
using Words = std::array<std::uint64_t, tip5_state_width>;

void reduce_lanes(Tip5State& state) {
  for (Goldilocks& x : state) x = x.canonical();
}

// Four multiplications: the square, x^3, its square x^6, then x^7. For x = 2 that is 4, 8, 64,
// 128.
Goldilocks power7(Goldilocks x) {
  const Goldilocks x3 = x.square() * x;
  return x3.square() * x;
}

}  // namespace

void tip5_permutation_core(Tip5State& state) {
  Words w = std::bit_cast<Words>(state);
  detail::tip5_kernel().rounds(w.data());
  state = std::bit_cast<Tip5State>(w);
}

void Tip5Permutation::permute_mut(Tip5State& state) {
  reduce_lanes(state);
  tip5_permutation_core(state);
}

void Tip5Permutation::absorb_chunks(Tip5State& state, const Goldilocks* values, std::size_t chunks) {
  static_assert(sizeof(Goldilocks) == sizeof(std::uint64_t));
  // With no chunks the state stays exactly as it was, not even reduced, and `values` is not read.
  if (chunks == 0) return;
  Words w = std::bit_cast<Words>(state);
  detail::tip5_kernel().absorb_chunks(w.data(), reinterpret_cast<const std::uint64_t*>(values), chunks);
  state = std::bit_cast<Tip5State>(w);
}

void Tip5PlainPermutation::round(Tip5State& state, std::size_t r) {
  GQ_CHECK(r < tip5_rounds, "Tip5 round index out of range");
  for (std::size_t i = 0; i < tip5_lookup_lanes; ++i)
    state[i] = Goldilocks(detail::tip5_split_and_lookup(state[i].as_canonical_u64()));
  for (std::size_t i = tip5_lookup_lanes; i < tip5_state_width; ++i) state[i] = power7(state[i]);
  // Each output lane mixes all the old lanes, so results go to a second array until the last row
  // is done.
  Tip5State next;
  for (std::size_t i = 0; i < tip5_state_width; ++i) {
    // Reduced only once per row: the 16 products fit 128 bits as long as the column entries stay
    // below 2^60.
    field::u128 acc = 0;
    for (std::size_t j = 0; j < tip5_state_width; ++j) {
      // Adding the width first keeps the index from going below zero: row 0, column 1 takes entry
      // 15, and the diagonal takes entry 0.
      const std::uint64_t c = tip5_mds_column[(i + tip5_state_width - j) % tip5_state_width];
      acc += static_cast<field::u128>(c) * state[j].as_canonical_u64();
    }
    next[i] = Goldilocks(static_cast<std::uint64_t>(acc % Goldilocks::order));
  }
  for (std::size_t i = 0; i < tip5_state_width; ++i)
    state[i] = (next[i] + Goldilocks(tip5_round_constants[r][i])).canonical();
}

void Tip5PlainPermutation::permute_mut(Tip5State& state) {
  reduce_lanes(state);
  for (std::size_t r = 0; r < tip5_rounds; ++r) round(state, r);
}

}  // namespace gq::hash
