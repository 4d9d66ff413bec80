// The BLAKE3 byte transcript: digests read from the last byte down, chaining through the digest,
// field samples with rejection, masks without it, the final-layer domain bytes, the composite
// byte layout and grinding.
#include "hash/serializing_challenger.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "grinding_checks.h"
#include "hash/field_hashers.h"
#include "hash/lookup_challenges.h"

namespace gq::hash {
namespace {

using field::BinomialExtension;
using field::Goldilocks;

std::vector<std::uint8_t> domain_bytes() {
  return {final_layer_transcript_domain.begin(), final_layer_transcript_domain.end()};
}

// Rebuilds the word that eight successive byte samples form, since the transcript hands out a
// digest from its end. With top = 31 it reads bytes 31 down to 24. The index must be at least 7,
// or top - k would wrap below zero.
std::uint64_t le_word_from_tail(const Blake3Digest& d, std::size_t top) {
  // Bytes d[top], d[top - 1], ..., d[top - 7], the first the least significant.
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(d[top - k]) << (8 * k);
  return v;
}

// Appends exactly eight bytes whatever the value, so 5 becomes 05 followed by seven zero bytes.
void append_le(std::vector<std::uint8_t>& bytes, std::uint64_t w) {
  for (int k = 0; k < 8; ++k, w >>= 8) bytes.push_back(static_cast<std::uint8_t>(w));
}

TEST(SerializingChallenger, FreshFinalLayerTranscriptReadsTheDomainDigestFromItsLastByte) {
  ASSERT_EQ(final_layer_transcript_domain.size(), 35u);
  SerializingChallenger c = SerializingChallenger::final_layer();
  const Blake3Digest d = blake3_hash_bytes(domain_bytes());
  // Sampling runs on this copy of the byte challenger.
  HashChallenger bytes = c.inner();
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(bytes.sample_byte(), d[31 - i]) << i;
  // The 33rd byte hashes the 32-byte chaining value d.
  const Blake3Digest d2 = blake3_hash_bytes(d);
  EXPECT_EQ(bytes.sample_byte(), d2[31]);
  // Hashing leaves the new digest behind as the next input, so after the second hash the buffer
  // holds d2 and no longer d.
  EXPECT_EQ(bytes.input_buffer(), std::vector<std::uint8_t>(d2.begin(), d2.end()));
}

TEST(SerializingChallenger, FieldSamplesAfterAnObservationWalkDownOneDigest) {
  SerializingChallenger c = SerializingChallenger::final_layer();
  // The sum still fits in 64 bits, so the element holds a word above the modulus. Writing that raw
  // word would give other bytes and another transcript for the same field value.
  c.observe_field_element(Goldilocks(Goldilocks::order + 5));  // written canonically: 5
  std::vector<std::uint8_t> expected_input = domain_bytes();
  append_le(expected_input, 5);
  EXPECT_EQ(c.inner().input_buffer(), expected_input);

  const Blake3Digest d = blake3_hash_bytes(expected_input);
  std::vector<std::uint64_t> words;
  // The 32 digest bytes split into four words, starting at bytes 31, 23, 15 and 7 and each running
  // downwards.
  for (std::size_t top : {31u, 23u, 15u, 7u}) words.push_back(le_word_from_tail(d, top));
  const Blake3Digest next = blake3_hash_bytes(d);
  // Four samples consume the digest (none is rejected for these inputs); the fifth hashes d.
  for (std::uint64_t w : words) ASSERT_LT(w, Goldilocks::order);
  // A word at or above the order would make the sampler draw again and shift the later samples, so
  // the comparisons below hold only with this bound.
  ASSERT_LT(le_word_from_tail(next, 31), Goldilocks::order);
  for (std::uint64_t w : words) EXPECT_EQ(c.sample_field_element().as_canonical_u64(), w);
  EXPECT_EQ(c.sample_field_element().as_canonical_u64(), le_word_from_tail(next, 31));
}

TEST(SerializingChallenger, RejectionOnlyAboveTheLargestCanonicalWord) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> draws;
    std::uint64_t result;
    std::size_t bytes_used;
  };
  // Each case lists the words to feed in, the value that must come out and the bytes consumed, at
  // eight per draw. For p followed by 17, the first word is dropped and the second returned, which
  // takes 16 bytes.
  const Case cases[] = {
      {"p - 1 is accepted", {0xFFFFFFFF00000000ULL}, 0xFFFFFFFF00000000ULL, 8},
      {"p is rejected", {0xFFFFFFFF00000001ULL, 17}, 17, 16},
      {"2^64 - 1 is rejected twice", {~0ULL, ~0ULL, 0}, 0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<std::uint8_t> bytes;
    for (std::uint64_t w : c.draws)
      for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    const std::size_t total = bytes.size();
    // The sampler pulls its bytes one at a time through this callback, so the queue's shrinkage
    // shows how many it took.
    const std::uint64_t v = detail::sample_below_modulus([&] {
      const std::uint8_t b = bytes.front();
      bytes.pop_front();
      return b;
    });
    EXPECT_EQ(v, c.result);
    EXPECT_EQ(total - bytes.size(), c.bytes_used);
  }
}

TEST(SerializingChallenger, SampleBitsMasksEightBytesWithoutRejection) {
  for (std::size_t bits : {0u, 3u, 32u, 63u}) {
    SerializingChallenger c = SerializingChallenger::final_layer();
    const Blake3Digest d = blake3_hash_bytes(domain_bytes());
    // The mask keeps the low bits: 3 bits keep word & 7, and 0 bits give a mask of 0 and thus the
    // sample 0.
    EXPECT_EQ(c.sample_bits(bits), le_word_from_tail(d, 31) & ((std::uint64_t{1} << bits) - 1)) << bits;
    // Eight of the 32 digest bytes are gone for every bit count, even 0, so the transcript
    // advances equally whatever the mask.
    EXPECT_EQ(c.inner().output_buffer().size(), 24u);
  }
  SerializingChallenger c;
  // The mask formula has no meaning at 64, where the shift would equal the word's width. The
  // parentheses are escaped because the expected message is a regular expression.
  EXPECT_DEATH(c.sample_bits(64), "assertion failed: bits < \\(usize::BITS as usize\\)");
}

TEST(SerializingChallenger, CompositeOperationsWriteTheirBytesInOrder) {
  // The two digests share no byte value (1 to 32 against 0xA0 to 0xBF), so swapped or reversed cap
  // entries would change the expected bytes.
  Blake3Digest a{}, b{};
  for (std::size_t i = 0; i < 32; ++i) {
    a[i] = static_cast<std::uint8_t>(i + 1);
    b[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  const MerkleCap<Blake3Digest> cap{{a, b}};
  SerializingChallenger c = SerializingChallenger::final_layer();
  c.observe_instance_shape(1, 2, 3, 4);
  const std::vector<std::vector<Goldilocks>> publics = {{Goldilocks(9)}, {Goldilocks(10), Goldilocks(11)}};
  c.observe_commitment_and_public_values(cap, publics);
  const std::vector<std::uint64_t> widths = {7};
  c.observe_elements_and_digests(widths, &cap);
  c.observe_ext_element({Goldilocks(12), Goldilocks(13)});

  std::vector<std::uint8_t> expected = domain_bytes();
  // Each shape number takes 16 bytes, its own word and then a zero word, like an extension element
  // with a zero second coefficient.
  for (std::uint64_t v : {1, 2, 3, 4}) {
    append_le(expected, v);
    append_le(expected, 0);
  }
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  // Public values take one word each, with no length or separator between the two inner lists.
  for (std::uint64_t v : {9, 10, 11}) append_le(expected, v);
  // The width is padded with a zero word like the shape numbers, and the cap follows it.
  append_le(expected, 7);
  append_le(expected, 0);
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), b.begin(), b.end());
  append_le(expected, 12);
  append_le(expected, 13);
  // Nothing has been sampled yet, so no hash has replaced the input and the buffer still shows
  // every byte written.
  EXPECT_EQ(c.inner().input_buffer(), expected);

  // The lookup twin samples one extension element whether or not a cap is given.
  SerializingChallenger d = c.clone();
  SerializingChallenger e = c.clone();
  const std::vector<std::optional<BinomialExtension>> sums = {std::nullopt};
  EXPECT_EQ(d.observe_lookup_commitment_and_sample(nullptr, sums), e.sample_ext_element());
  // Equal states show that the null cap and the missing sum wrote nothing, not even a placeholder.
  EXPECT_EQ(d, e);
}

TEST(SerializingChallenger, CheckWitnessWithZeroBitsTouchesNothing) {
  SerializingChallenger c = SerializingChallenger::final_layer();
  c.observe_field_element(Goldilocks(1));
  const SerializingChallenger before = c.clone();
  EXPECT_TRUE(c.check_witness(0, Goldilocks(77)));
  EXPECT_EQ(c.grind(0), Goldilocks(0));
  // Observing the witness 77 or drawing any sample would have changed the state, so equality rules
  // out both.
  EXPECT_EQ(c, before);
}

TEST(SerializingChallenger, GrindFindsTheSmallestWitnessWithOneWorkerAndAll) {
  for (std::size_t bits : {1u, 3u, 6u}) {
    SCOPED_TRACE(bits);
    SerializingChallenger base = SerializingChallenger::final_layer();
    // The observed value differs per round (1000, 3000, 6000), so each difficulty is searched from
    // its own transcript.
    base.observe_field_element(Goldilocks(bits * 1000));
    test::expect_grind_finds_the_smallest_witness(base, bits);
  }
  SerializingChallenger c;
  EXPECT_DEATH(c.grind(64), "assertion failed: bits < 64");
}

TEST(SerializingChallenger, LookupChallengesUseExtensionSamples) {
  // Both instances name the same bus, with the numbers 2 and 1.
  const std::vector<std::vector<LookupBusSummary>> instances = {{{"bus", 2}}, {{"bus", 1}}};
  SerializingChallenger c = SerializingChallenger::final_layer();
  SerializingChallenger reference = c.clone();
  const auto out = sample_lookup_challenges(c, std::span(instances));
  // Alpha has to be drawn before beta, because the reference must follow the same order of samples
  // as the call under test.
  const BinomialExtension alpha = reference.sample_ext_element();
  const BinomialExtension beta = reference.sample_ext_element();
  // Two extension samples in total leave both transcripts equal, so the second instance drew
  // nothing of its own.
  EXPECT_EQ(c, reference);
  // The expected bus challenge is alpha + beta^2 for both instances, also for the one that gives
  // 1.
  const BinomialExtension bus = alpha + beta * beta;
  EXPECT_EQ(out[0], (std::vector{bus, beta}));
  EXPECT_EQ(out[1], (std::vector{bus, beta}));
}

}  // namespace
}  // namespace gq::hash
