#pragma once
// The Tip5 permutation over 16 Goldilocks lanes, 5 rounds ("goldilocks_w16_r5").
//
// Each round: the split-and-lookup S-box on lanes 0-3 (every little-endian byte of the canonical
// value through the table T[b] = ((b + 1)^3 - 1) mod 257), x^7 on lanes 4-15, the 16 x 16
// circulant linear layer, then the round's 16 constants. Both entry points first reduce every
// lane to canonical form, so a word w >= p permutes like w - p; every output lane is canonical.
//
// Two realisations compute the same function bit for bit:
// - `Tip5Permutation`, the fast one (Montgomery products, split-half convolution; the widest
//   single-state kernel the processor runs, detail/tip5_kernels.h);
// - `Tip5PlainPermutation`, straightforward field arithmetic, round by round.
// They are stateless; a configuration names the one it uses as a type.

#include <array>
#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"
#include "hash/tip5_constants.h"

namespace gq::hash {

inline constexpr std::size_t tip5_digest_width = 5;

using Tip5State = std::array<field::Goldilocks, tip5_state_width>;

// The five rounds on lanes that are already canonical (below p); the fast realisation.
void tip5_permutation_core(Tip5State& state);

class Tip5Permutation {
 public:
  static void permute_mut(Tip5State& state);
  // Overwrite-mode absorption of whole chunks: for each of `chunks` runs of tip5_rate values,
  // write the run into lanes 0-9 and permute. The same as that loop of permute_mut, without
  // moving the state through memory between chunks.
  static void absorb_chunks(Tip5State& state, const field::Goldilocks* values, std::size_t chunks);
  static Tip5State permute(Tip5State state) {
    permute_mut(state);
    return state;
  }
};

class Tip5PlainPermutation {
 public:
  static void permute_mut(Tip5State& state);
  // Round `round` (0-4) alone, on canonical lanes; canonical lanes out. The permutation is the
  // five rounds in order; code that proves the permutation round by round uses this step.
  static void round(Tip5State& state, std::size_t round);
  static Tip5State permute(Tip5State state) {
    permute_mut(state);
    return state;
  }
};

// A permutation of 16 Goldilocks lanes used by the sponge, the compression and the challenger.
template <class P>
concept Tip5LikePermutation = requires(Tip5State& s) {
  { P::permute_mut(s) };
  { P::permute(s) } -> std::same_as<Tip5State>;
};

}  // namespace gq::hash
