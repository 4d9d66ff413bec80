// Leaf hashes and compressions: the padding-free Tip5 sponge at the lengths around its rate,
// pinned digests, BLAKE3 over the canonical byte encoding, and argument order.
#include "hash/field_hashers.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "field/binomial_extension.h"
#include "platform/hex.h"
#include "support/goldilocks_order.h"

namespace gq::hash {
namespace {

using field::Goldilocks;
using gq::test::p;

// Counting starts at 1 so that no input is zero; a zero written into a lane that is already zero
// would leave no trace.
std::vector<Goldilocks> counting(std::size_t n) {
  std::vector<Goldilocks> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(Goldilocks(i + 1));
  return v;
}

Tip5Digest digest_of(std::array<std::uint64_t, 5> w) {
  Tip5Digest d;
  for (std::size_t i = 0; i < 5; ++i) d[i] = Goldilocks(w[i]);
  return d;
}

// The digest is lanes 0 to 4 of the final state; the remaining eleven lanes are dropped.
Tip5Digest first_five(const Tip5State& s) { return {s[0], s[1], s[2], s[3], s[4]}; }

// These are lanes 0 to 4 of the permuted all-zero state. The duplex challenger's pinned sequence
// holds the same five numbers in reverse as its sixth to tenth samples, because it reads lanes
// downwards.
const Tip5Digest perm_of_zero = digest_of(
    {5196576639469189654ULL, 7877454546283573577ULL, 9614320724431554862ULL, 5101327995322844223ULL,
     3741994988443386921ULL});

// With a rate of ten, lengths 1 and 9 leave a short only chunk, 10 fills one exactly, 11 spills a
// single value into a second, and 20 fills two. An off-by-one in the chunk loop would change at
// least one of these digests.
template <class Perm>
void check_sponge_lengths() {
  struct Case {
    std::size_t length;
    std::array<std::uint64_t, 5> digest;
  };
  // Digests of 1, 2, ..., n.
  const Case cases[] = {
      {1, {362427663652544434ULL, 2642799113025731911ULL, 12729003768317835365ULL, 14215551118355339122ULL,
           9023450887902202617ULL}},
      {9, {3900536215516338957ULL, 16703753371575086445ULL, 11810700210648601026ULL, 12824722392953076232ULL,
           16202462629909281474ULL}},
      {10, {12630240110176780282ULL, 3687377975912347765ULL, 7095142835763951960ULL, 3334779699410725645ULL,
            13337559567536528867ULL}},
      {11, {7742989449898764613ULL, 10812661461588850227ULL, 5575821084879019260ULL, 17796622841367275532ULL,
            5571188323361675091ULL}},
      {20, {14859001613218876235ULL, 5738331711185629637ULL, 11173861607746251921ULL, 12587776525412565238ULL,
            8938659518764574458ULL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(tip5_sponge_hash<Perm>(counting(c.length)), digest_of(c.digest));
  }
  // Empty input gives the zero digest because no permutation runs. Ten zeros do run one, so the
  // next line expects a different digest although the absorbed lanes look the same.
  EXPECT_EQ(tip5_sponge_hash<Perm>({}), Tip5Digest{});
  EXPECT_EQ(tip5_sponge_hash<Perm>(std::vector<Goldilocks>(10, Goldilocks(0))), perm_of_zero);
}

TEST(Tip5SpongeHash, PinnedDigestsAroundTheRateWithBothRealisations) {
  check_sponge_lengths<Tip5Permutation>();
  check_sponge_lengths<Tip5PlainPermutation>();
}

TEST(Tip5SpongeHash, ShortLastChunkOverwritesWithoutPadding) {
  const auto v = counting(11);
  // 11 values: the 11th goes into lane 0 over the first permutation's output, nothing else moves.
  Tip5State s{};
  for (std::size_t i = 0; i < 10; ++i) s[i] = v[i];
  Tip5PlainPermutation::permute_mut(s);
  // Only lane 0 is replaced; lanes 1 to 9 keep the first permutation's output. The transcript's
  // short absorb differs: it zeroes those lanes and adds the count to lane 10.
  s[0] = v[10];
  Tip5PlainPermutation::permute_mut(s);
  EXPECT_EQ(tip5_sponge_hash<Tip5Permutation>(v), first_five(s));

  // 20 values take exactly two permutations.
  const auto w = counting(20);
  Tip5State t{};
  for (std::size_t i = 0; i < 10; ++i) t[i] = w[i];
  Tip5PlainPermutation::permute_mut(t);
  // The second chunk overwrites lanes 0 to 9 instead of adding to them. Lanes 10 to 15 are left
  // alone and carry the first chunk's effect forward.
  for (std::size_t i = 0; i < 10; ++i) t[i] = w[10 + i];
  Tip5PlainPermutation::permute_mut(t);
  EXPECT_EQ(tip5_sponge_hash<Tip5Permutation>(w), first_five(t));

  // Trailing zeros inside the first chunk change nothing; after a full chunk they do.
  const Goldilocks x(12345);
  // The state starts at zero, so writing a zero into lane 1 leaves it as it was and both inputs
  // reach the same permutation.
  EXPECT_EQ(tip5_sponge_hash<Tip5Permutation>(std::vector{x}), tip5_sponge_hash<Tip5Permutation>(std::vector{x, Goldilocks(0)}));
  auto eleven = counting(10);
  auto twelve = eleven;
  eleven.push_back(x);
  twelve.push_back(x);
  // After ten values lane 1 holds permuted output, so this zero replaces a real value and the
  // digest changes.
  twelve.push_back(Goldilocks(0));
  EXPECT_NE(tip5_sponge_hash<Tip5Permutation>(eleven), tip5_sponge_hash<Tip5Permutation>(twelve));
}

TEST(Tip5SpongeHash, PiecewiseAbsorptionEqualsOneShot) {
  std::mt19937_64 rng(42);
  for (std::size_t n : {0u, 1u, 7u, 10u, 19u, 33u, 100u}) {
    std::vector<Goldilocks> v(n);
    for (auto& x : v) x = Goldilocks(rng());
    const Tip5Digest one_shot = tip5_sponge_hash<Tip5Permutation>(v);
    for (int split = 0; split < 5; ++split) {
      Tip5LeafSponge<Tip5Permutation> sponge;
      std::size_t at = 0;
      while (at < n) {
        // Pieces are 0 to 12 values long, so a piece may be empty, stop inside a chunk or run past
        // the end of one. An empty piece leaves the position unchanged and the loop simply draws
        // again.
        const std::size_t len = std::min<std::size_t>(n - at, rng() % 13);
        sponge.absorb(std::span(v).subspan(at, len));
        at += len;
      }
      // For n = 0 nothing is ever absorbed, so this also checks that an untouched sponge finishes
      // with the one-shot digest of empty input.
      EXPECT_EQ(sponge.finish(), one_shot) << n;
    }
  }
}

TEST(FieldHashers, NonCanonicalWordsHashLikeTheirValue) {
  const std::vector<Goldilocks> canonical = {Goldilocks(3), Goldilocks(0), Goldilocks(7)};
  // p + 3, p and p + 7 still fit in 64 bits and stand for 3, 0 and 7. Hashing raw words without
  // reducing them would give equal field values different digests.
  const std::vector<Goldilocks> shifted = {Goldilocks(p + 3), Goldilocks(p), Goldilocks(p + 7)};
  EXPECT_EQ(tip5_sponge_hash<Tip5Permutation>(shifted), tip5_sponge_hash<Tip5Permutation>(canonical));
  EXPECT_EQ(blake3_field_hash(shifted), blake3_field_hash(canonical));
  const Tip5Digest a = tip5_sponge_hash<Tip5Permutation>(canonical);
  Tip5Digest a_shifted = a;
  // Adding p is possible only while the sum stays below 2^64. With p = 2^64 - 2^32 + 1 that means
  // words up to 2^32 - 2, hence the strict comparison with 0xFFFFFFFF.
  for (auto& x : a_shifted) x = Goldilocks(x.word() < 0xFFFFFFFFULL ? x.word() + p : x.word());
  EXPECT_EQ(a_shifted, a);  // digest equality is canonical
  EXPECT_EQ(tip5_compress_digests<Tip5Permutation>(a_shifted, a), tip5_compress_digests<Tip5Permutation>(a, a));
}

TEST(Tip5CompressDigests, ZeroPairAndPinnedPairAndOrder) {
  EXPECT_EQ(tip5_compress_digests<Tip5Permutation>({}, {}), perm_of_zero);
  EXPECT_EQ(tip5_compress_digests<Tip5PlainPermutation>({}, {}), perm_of_zero);
  const Tip5Digest left = digest_of({1, 2, 3, 4, 5});
  const Tip5Digest right = digest_of({6, 7, 8, 9, 10});
  // Compressing (1..5, 6..10) is the sponge of ten values 1..10.
  EXPECT_EQ(tip5_compress_digests<Tip5Permutation>(left, right), tip5_sponge_hash<Tip5Permutation>(counting(10)));
  EXPECT_NE(tip5_compress_digests<Tip5Permutation>(right, left), tip5_compress_digests<Tip5Permutation>(left, right));
}

// A single update through the library itself gives the expected value, independent of how the
// hashers under test stage their bytes.
Blake3Digest reference_blake3(std::span<const std::uint8_t> bytes) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  Blake3Digest d;
  blake3_hasher_finalize(&h, d.data(), d.size());
  return d;
}

std::string hex(const Blake3Digest& d) { return platform::hex_encode(d); }

TEST(Blake3FieldHash, HashesCanonicalLittleEndianEncodings) {
  EXPECT_EQ(hex(blake3_field_hash({})), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  const std::uint8_t one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(blake3_field_hash(std::vector{Goldilocks(1)}), reference_blake3(one));
  // Lengths across the 512-byte staging boundary hash like one update of all the bytes.
  std::mt19937_64 rng(5);
  // At eight bytes per element, 64 elements are exactly 512 bytes. 63 and 65 fall on either side
  // of that boundary, 128 and 129 do the same for two buffers' worth, and 300 ends part-way
  // through a buffer.
  for (std::size_t n : {63u, 64u, 65u, 128u, 129u, 300u}) {
    std::vector<Goldilocks> v(n);
    std::vector<std::uint8_t> bytes;
    for (auto& x : v) {
      x = Goldilocks(rng());
      // A random word can be p or larger, so the expected bytes must come from the canonical
      // value. The loop then emits its lowest byte first.
      std::uint64_t w = x.as_canonical_u64();
      for (int k = 0; k < 8; ++k, w >>= 8) bytes.push_back(static_cast<std::uint8_t>(w));
    }
    EXPECT_EQ(blake3_field_hash(v), reference_blake3(bytes)) << n;
  }
}

TEST(Blake3CompressDigests, IsTheHashOfLeftThenRightAndDependsOnOrder) {
  Blake3Digest left{}, right{};
  for (std::size_t i = 0; i < 32; ++i) {
    left[i] = static_cast<std::uint8_t>(i);
    // The right bytes run from 200 down to 169 and the left ones from 0 to 31. With no byte in
    // common, swapping the halves is certain to change the input.
    right[i] = static_cast<std::uint8_t>(200 - i);
  }
  std::vector<std::uint8_t> both(left.begin(), left.end());
  both.insert(both.end(), right.begin(), right.end());
  EXPECT_EQ(blake3_compress_digests(left, right), reference_blake3(both));
  EXPECT_NE(blake3_compress_digests(right, left), blake3_compress_digests(left, right));
}

TEST(Blake3HashInputBuffer, HashesAndEmptiesTheBuffer) {
  std::vector<std::uint8_t> empty;
  EXPECT_EQ(hex(blake3_hash_input_buffer(empty)), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_TRUE(empty.empty());
  std::vector<std::uint8_t> buffer(1500);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i % 251);
  // The expected digest must be taken first, since the call below empties the buffer it hashes.
  const Blake3Digest expected = reference_blake3(buffer);
  EXPECT_EQ(blake3_hash_input_buffer(buffer), expected);
  EXPECT_TRUE(buffer.empty());
}

TEST(FieldHashers, ExtensionValuesHashAsTheirCoefficients) {
  const std::vector<field::BinomialExtension> row = {{Goldilocks(1), Goldilocks(2)},
                                                     {Goldilocks(3), Goldilocks(4)},
                                                     {Goldilocks(5), Goldilocks(6)}};
  const std::vector<Goldilocks> flat = {Goldilocks(1), Goldilocks(2), Goldilocks(3),
                                        Goldilocks(4), Goldilocks(5), Goldilocks(6)};
  // The slice views the three pairs as six base values, c0 before c1 in each, without building a
  // separate vector. The row has to stay alive while the view is in use.
  EXPECT_EQ(tip5_sponge_hash<Tip5Permutation>(field::as_base_slice(std::span(row))),
            tip5_sponge_hash<Tip5Permutation>(flat));
  EXPECT_EQ(blake3_field_hash(field::as_base_slice(std::span(row))), blake3_field_hash(flat));
}

}  // namespace
}  // namespace gq::hash
