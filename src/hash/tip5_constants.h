#pragma once
// The constants of the Tip5 permutation: its shape (state width, rounds, S-box lanes, rate), the
// byte S-box T, the first column of the circulant linear layer and the 80 round constants
// (canonical Goldilocks words, round-major). The permutation kernels read these very arrays, and
// so does the code outside this folder that proves the permutation (the circuit's Tip5 table).

#include <array>
#include <cstddef>
#include <cstdint>

#include "field/goldilocks.h"

namespace gq::hash {

inline constexpr std::size_t tip5_state_width = 16;
inline constexpr std::size_t tip5_rounds = 5;
// Lanes 0-3 take the split-and-lookup S-box, the others x^7.
inline constexpr std::size_t tip5_lookup_lanes = 4;
// The sponge rate: absorbed words overwrite lanes 0-9.
inline constexpr std::size_t tip5_rate = 10;
inline constexpr std::uint64_t tip5_modulus = field::Goldilocks::order;

// T[b] = ((b + 1)^3 - 1) mod 257: a permutation of the bytes fixing 0 and 255, so a canonical
// word whose bytes all pass through it stays canonical.
inline constexpr std::array<std::uint8_t, 256> tip5_lookup_table = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned y = b + 1;
    t[b] = static_cast<std::uint8_t>((y * y % 257 * y + 256) % 257);
  }
  return t;
}();

// Output lane i of the linear layer is sum_j c[(i - j) mod 16] * s[j].
inline constexpr std::array<std::uint64_t, tip5_state_width> tip5_mds_column = {
    61402, 1108,  28750, 33823, 7454,  43244, 53865, 12034,
    56951, 27521, 41351, 40901, 12021, 59689, 26798, 17845};

inline constexpr std::uint64_t tip5_round_constants[tip5_rounds][tip5_state_width] = {
    {0x5e8caa078ef4b766, 0x845e2b1b9527aaa0, 0x72b98fd0dc61a27f, 0x8ea94dc99dd6176b,
     0xdfef38a090a906a0, 0xa2125ec1503b8d24, 0xfc427968019c2a98, 0x763a4f578003d32b,
     0xd409acf8b5afdd3f, 0x4dc9116f9a3e7df0, 0x2d53725dcfe7d045, 0xeb9af8d4eb30664c,
     0x07fcb48ee1b42d6e, 0xc2667fbe52129136, 0xeb4283153f0104c1, 0x947d63eba6bcbeef},
    {0xe1da01d9f5aadb38, 0xe1e423e5d2235ad0, 0xd7d22e81dded7e4a, 0xf61d69faa2af4800,
     0x9395d901be0f8562, 0xc5647bf290645a32, 0x8a1b22641b58a7e2, 0xba1bbf7532a0d699,
     0xd72a3d09fe832c16, 0xdb1bc1d2dc60cfc6, 0x6494083a0b199141, 0xd7bdf271ccfcdf05,
     0x64b7350ce811bcf7, 0x2488f27e4c866bb5, 0x4be59c81fff564e4, 0x2f4c4b49c8769036},
    {0x58ec16d5fdfd3114, 0x922ae5b85b941248, 0x8a422b85f75a9215, 0xd0204131f372b9f3,
     0x73d7894911b1b106, 0x1976334d18fc78dc, 0x7bc71ad9186870c6, 0xf924c6eadfe47edc,
     0x90afbcebeba52b04, 0x318ef6f613bfe2d2, 0x9b6293e298c1e090, 0xf777e9bb287cc053,
     0x668089abc2c826d7, 0x00aee9aa0f4b8b91, 0xdac2be2454519e44, 0x61bbddc24f09d975},
    {0xcf223188abb1e7a1, 0x4fa0fe6bcb1926f7, 0x54d270c63507a0d3, 0x6270c5c1278d583d,
     0xb37dfa74ca05b03c, 0x0ba9d02d7cc83607, 0x23fdf8a37086dcff, 0x0b2dd3f82cb627be,
     0x0932a7ff868540ab, 0x0f062476193576ce, 0x1f5faab4f0562037, 0xfc0bba0f790f50e1,
     0x9eb5701498566743, 0x7f130725c49d81ea, 0xbdff0c1faf44465a, 0xe44c031949dd3d53},
    {0x2fc820ba9f6f8bc7, 0xbb87aa923544c0e2, 0xb1280a4504f7c55d, 0xe9f229d450ed29d9,
     0x3d1d816f161f909e, 0xe29816025b902a6c, 0x85919154ac823dfd, 0xa3bb714d9de350d9,
     0x42b358c9ecae4096, 0xbf5db42e8189c579, 0x6fb10ee6a35a9147, 0xd5a40ec83f64a3da,
     0x4ab010603c3fa911, 0x3f19325ab8b3b56d, 0xefe4ca382925b66b, 0xeb0ac21e80583a6a},
};

}  // namespace gq::hash
