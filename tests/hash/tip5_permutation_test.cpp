// The Tip5 permutation: the two published full vectors, both realisations and both kernels of the
// fast one against each other on seeded random states that favour edge words, and the
// reduction of non-canonical input.
#include "hash/tip5_permutation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hash/detail/tip5_kernels.h"
#include "hash/detail/tip5_rounds_portable.h"
#include "hash/tip5_constants.h"
#include "support/goldilocks_order.h"

namespace gq::hash {
namespace {

using field::Goldilocks;
using gq::test::p;

// Wraps the words without calling canonical(), so a caller that needs every lane below p must
// reduce the lanes itself.
Tip5State state_of(const std::array<std::uint64_t, 16>& words) {
  Tip5State s;
  for (std::size_t i = 0; i < 16; ++i) s[i] = Goldilocks(words[i]);
  return s;
}

// Reads the stored word() of each lane rather than its canonical value, so tests that compare
// these arrays also check which representative of a lane was left behind.
std::array<std::uint64_t, 16> words_of(const Tip5State& s) {
  std::array<std::uint64_t, 16> w;
  for (std::size_t i = 0; i < 16; ++i) w[i] = s[i].word();
  return w;
}

struct Vector {
  const char* name;
  std::array<std::uint64_t, 16> input;
  std::array<std::uint64_t, 16> output;
};

// PermuteReturnsWhatPermuteMutLeavesAndKeepsItsInput takes its input by index 1, so adding entries
// ahead of that one changes what it tests.
const Vector vectors[] = {
    {"all zero",
     {},
     {5196576639469189654ULL, 7877454546283573577ULL, 9614320724431554862ULL, 5101327995322844223ULL,
      3741994988443386921ULL, 108332699695161312ULL, 155588876631016771ULL, 4764920796448382993ULL,
      14142758330577839207ULL, 15513962771581172356ULL, 8194630656645610401ULL, 3510191098473571967ULL,
      4761875146390398015ULL, 16428107397341423437ULL, 14332409349980907631ULL, 13982954570975499169ULL}},
    {"lane i holds i",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {10333482974610417597ULL, 7821589083558326759ULL, 14620608720851461820ULL, 13369920340027232879ULL,
      9069388841056517013ULL, 15267769163431263215ULL, 5316975401573691437ULL, 8238618292918312568ULL,
      7728382408905941085ULL, 4099337250335975806ULL, 16968097615074930321ULL, 15566566979376322794ULL,
      16384783494150992601ULL, 18413551661810904196ULL, 10163764563725302514ULL, 11347831978527960342ULL}},
    // The same two states written with second representatives (w + p) where they exist.
    {"all zero as p",
     {p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p},
     {5196576639469189654ULL, 7877454546283573577ULL, 9614320724431554862ULL, 5101327995322844223ULL,
      3741994988443386921ULL, 108332699695161312ULL, 155588876631016771ULL, 4764920796448382993ULL,
      14142758330577839207ULL, 15513962771581172356ULL, 8194630656645610401ULL, 3510191098473571967ULL,
      4761875146390398015ULL, 16428107397341423437ULL, 14332409349980907631ULL, 13982954570975499169ULL}},
    {"lane i holds p + i",
     {p, p + 1, p + 2, p + 3, p + 4, p + 5, p + 6, p + 7, p + 8, p + 9, p + 10, p + 11, p + 12, p + 13, p + 14,
      p + 15},
     {10333482974610417597ULL, 7821589083558326759ULL, 14620608720851461820ULL, 13369920340027232879ULL,
      9069388841056517013ULL, 15267769163431263215ULL, 5316975401573691437ULL, 8238618292918312568ULL,
      7728382408905941085ULL, 4099337250335975806ULL, 16968097615074930321ULL, 15566566979376322794ULL,
      16384783494150992601ULL, 18413551661810904196ULL, 10163764563725302514ULL, 11347831978527960342ULL}},
};

struct Named {
  std::string name;
  std::function<void(Tip5State&)> run;
};

// A kernel's rounds work in place on a bare array of 16 words, so the lanes are reduced, copied
// out, permuted and wrapped again.
void on_canonical_lanes(const detail::Tip5Kernel& kernel, Tip5State& s) {
  for (auto& x : s) x = x.canonical();
  std::array<std::uint64_t, 16> w = words_of(s);
  kernel.rounds(w.data());
  s = state_of(w);
}

// Every way this program can permute on this processor; the raw kernels need canonical input.
std::vector<Named> realisations() {
  std::vector<Named> out = {
      {"fast", [](Tip5State& s) { Tip5Permutation::permute_mut(s); }},
      {"plain", [](Tip5State& s) { Tip5PlainPermutation::permute_mut(s); }},
      {"core",
       [](Tip5State& s) {
         for (auto& x : s) x = x.canonical();
         tip5_permutation_core(s);
       }},
  };
  // One entry per runnable kernel, so the length of the list depends on the host. The pointer k is
  // captured by value because the lambda outlives the loop variable.
  for (const detail::Tip5Kernel* k : detail::tip5_kernels.runnable())
    out.push_back({std::string(k->name) + " kernel", [k](Tip5State& s) { on_canonical_lanes(*k, s); }});
  return out;
}

// The last two vectors hold lanes at or above p. The fast and plain entries receive them as they
// are, while the core and kernel entries reduce them first, and all must end on the same words.
TEST(Tip5Permutation, KnownVectorsInEveryRealisation) {
  for (const Vector& v : vectors) {
    for (const Named& r : realisations()) {
      SCOPED_TRACE(std::string(v.name) + " / " + r.name);
      Tip5State s = state_of(v.input);
      r.run(s);
      EXPECT_EQ(words_of(s), v.output);  // word for word: outputs are canonical
    }
  }
}

TEST(Tip5Permutation, PermuteReturnsWhatPermuteMutLeavesAndKeepsItsInput) {
  const Tip5State input = state_of(vectors[1].input);
  Tip5State in_place = input;
  Tip5Permutation::permute_mut(in_place);
  const Tip5State copy = input;
  EXPECT_EQ(words_of(Tip5Permutation::permute(copy)), words_of(in_place));
  // Guards against permute working on its argument instead of on a copy.
  EXPECT_EQ(words_of(copy), words_of(input));
  EXPECT_EQ(words_of(Tip5PlainPermutation::permute(copy)), words_of(in_place));
}

// Words that stress the reductions: zeros, ones, p - 1 (bytes 00 00 00 00 ff ff ff ff, which the
// S-box leaves alone), the second representatives p .. 2^64 - 1, words with many 0xff bytes.
std::uint64_t edge_word(std::mt19937_64& rng) {
  static constexpr std::uint64_t edges[] = {0,         1,         2,         p - 1,      p - 2,
                                            p,         p + 1,     ~0ULL,     ~0ULL - 1,  0xFFFFFFFFULL,
                                            1ULL << 32, (1ULL << 63), 0x00FF00FF00FF00FFULL, 0xFFFFFFFE00000000ULL};
  // Cases 2 and 3 both reach the default, so about half the words are plain random, a quarter come
  // from the table and a quarter are non-canonical.
  switch (rng() % 4) {
    case 0: return edges[rng() % std::size(edges)];
    // With p = 2^64 - 2^32 + 1 the modulus here is 2^32 - 1, so the offset runs from 0 to 2^32 - 2
    // and the largest sum is 2^64 - 1, without overflow.
    case 1: return p + rng() % (~0ULL - p + 1);  // non-canonical
    default: return rng();
  }
}

TEST(Tip5Permutation, RealisationsAgreeOnRandomStates) {
  // The fixed seed gives the same states on every run, so the trial number in a failure trace is
  // enough to reproduce it.
  std::mt19937_64 rng(0x7195);
  for (int trial = 0; trial < 3000; ++trial) {
    std::array<std::uint64_t, 16> words;
    // Odd trials mix in edge words in any lane, even trials use uniform random words.
    for (auto& w : words) w = trial % 2 ? edge_word(rng) : rng();
    SCOPED_TRACE(trial);
    Tip5State expected = state_of(words);
    Tip5PlainPermutation::permute_mut(expected);
    // The plain result is the reference. Its lanes must be below p, or the word for word
    // comparison further down would fail on representation and not on value.
    for (const Goldilocks& x : expected) ASSERT_LT(x.word(), p);
    for (const Named& r : realisations()) {
      SCOPED_TRACE(r.name);
      Tip5State s = state_of(words);
      r.run(s);
      // ASSERT leaves the test at the first mismatch, which keeps one broken kernel from printing
      // thousands of failures.
      ASSERT_EQ(words_of(s), words_of(expected));
    }
  }
}

// Absorbing whole chunks in one call is the loop of overwriting lanes 0-9 and permuting, on
// states and values with non-canonical words anywhere (the capacity lanes included).
TEST(Tip5Permutation, AbsorbChunksIsTheLoopOfOverwriteAndPermute) {
  std::mt19937_64 rng(0xab50);
  for (std::size_t chunks : {0, 1, 2, 7}) {
    for (int trial = 0; trial < 50; ++trial) {
      SCOPED_TRACE(::testing::Message() << chunks << " chunks, trial " << trial);
      std::array<std::uint64_t, 16> start;
      for (auto& w : start) w = edge_word(rng);
      // Each chunk fills tip5_rate lanes, so 7 chunks take 7 * tip5_rate values, and 0 chunks
      // leave the vector empty.
      std::vector<Goldilocks> values(chunks * tip5_rate);
      for (auto& v : values) v = Goldilocks(edge_word(rng));
      Tip5State expected = state_of(start);
      for (std::size_t c = 0; c < chunks; ++c) {
        // The chunk replaces the rate lanes and is not added to them. The lanes from tip5_rate up
        // keep the output of the previous permutation, which is how one chunk affects the next.
        for (std::size_t i = 0; i < tip5_rate; ++i) expected[i] = values[c * tip5_rate + i];
        Tip5PlainPermutation::permute_mut(expected);
      }
      for (const detail::Tip5Kernel* k : detail::tip5_kernels.runnable()) {
        SCOPED_TRACE(std::string(k->name));
        // Has to be a named object: an unnamed temporary would be destroyed at the end of this
        // statement, before absorb_chunks runs.
        const platform::ScopedKernelForTesting chosen(detail::tip5_kernels, k->name);
        Tip5State s = state_of(start);
        Tip5Permutation::absorb_chunks(s, values.data(), chunks);
        // With no chunks the reference is never permuted and may still hold words at or above p,
        // so only the values are compared. After one or more permutations the words themselves
        // must match.
        if (chunks == 0) {
          for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(s[i].as_canonical_u64(), expected[i].as_canonical_u64());
        } else {
          EXPECT_EQ(words_of(s), words_of(expected));
        }
      }
    }
  }
}

// The linear layer meets words of any size (x^7 leaves them unreduced): the extremes of its exact
// integer bounds against a 128-bit schoolbook product.
TEST(Tip5Permutation, LinearLayerKernelsAreExactAtTheirBounds) {
  std::mt19937_64 rng(99);
  std::vector<std::array<std::uint64_t, 16>> inputs;
  inputs.push_back({});
  std::array<std::uint64_t, 16> all_ones;
  all_ones.fill(~0ULL);
  inputs.push_back(all_ones);
  std::array<std::uint64_t, 16> p_minus_one;
  p_minus_one.fill(p - 1);
  inputs.push_back(p_minus_one);
  for (int t = 0; t < 200; ++t) {
    std::array<std::uint64_t, 16> w;
    // Setting the upper 32 bits gives a word of at least 0xFFFFFFFF00000000, which is p - 1, so
    // the even rounds stay at the top of the 64-bit range.
    for (auto& x : w) x = t % 2 ? edge_word(rng) : (rng() | 0xFFFFFFFF00000000ULL);
    inputs.push_back(w);
  }
  for (const auto& in : inputs) {
    std::array<std::uint64_t, 16> expected;
    for (std::size_t i = 0; i < 16; ++i) {
      // Sixteen products of a 64-bit word fit in 128 bits as long as every column entry is below
      // 2^60, since 16 * 2^60 * 2^64 = 2^128.
      unsigned __int128 acc = 0;
      // The matrix is circulant and given by its first column: row 0 takes lane 1 with entry 15,
      // and row 1 takes lane 0 with entry 1.
      for (std::size_t j = 0; j < 16; ++j)
        acc += static_cast<unsigned __int128>(tip5_mds_column[(i + 16 - j) % 16]) * in[j];
      expected[i] = static_cast<std::uint64_t>(acc % p);
    }
    for (const detail::Tip5Kernel* k : detail::tip5_kernels.runnable()) {
      // The layer writes over its input, so each kernel gets a fresh copy.
      auto words = in;
      k->linear_layer(words.data());
      EXPECT_EQ(words, expected) << k->name;
    }
  }
}

TEST(Tip5Permutation, LookupTableIsTheCubingPermutationOfTheBytes) {
  const auto& t = tip5_lookup_table;
  const std::uint8_t head[] = {0, 7, 26, 63, 124, 215, 85, 254, 214, 228, 45, 185, 140, 173, 33, 240};
  for (std::size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(t[i], head[i]) << i;
  // A byte has 256 values, so 256 distinct results mean that every value occurs in the table.
  EXPECT_EQ(std::set<std::uint8_t>(t.begin(), t.end()).size(), 256u);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  // p - 1 has bytes 00 00 00 00 ff ff ff ff, both fixed by the table.
  EXPECT_EQ(detail::tip5_split_and_lookup(p - 1), p - 1);
  // The lookup works byte by byte: the top and bottom bytes are 1 and become t[1] = 7, and the
  // zero bytes between them stay 0.
  EXPECT_EQ(detail::tip5_split_and_lookup(0x0100000000000001ULL), 0x0700000000000007ULL);
  EXPECT_EQ(tip5_round_constants[0][0], 6813007285744613222ULL);
}

// Every build carries both single-state kernels; the processor decides which runs.
TEST(Tip5Permutation, TheFastRealisationRunsTheWidestKernelTheHostRuns) {
  std::vector<std::string> names;
  for (const detail::Tip5Kernel* k : detail::tip5_kernels.compiled()) names.emplace_back(k->name);
  // Compares names and order exactly, so adding, renaming or reordering a kernel means changing
  // this list too.
  EXPECT_EQ(names, (std::vector<std::string>{"portable", "avx2"}));
  EXPECT_EQ(detail::tip5_kernel().name, platform::host_supports(platform::Isa::Avx2) ? "avx2" : "portable");
}

}  // namespace
}  // namespace gq::hash
