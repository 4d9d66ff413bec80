// The Tip5 duplex transcript: pinned challenge sequences, the duplexing rules on full and short
// inputs, the composite operations against the primitive sequences a verifier writes inline,
// grinding, and the lookup challenges.
#include "hash/duplex_challenger.h"

#include <gtest/gtest.h>

#include <vector>

#include "grinding_checks.h"
#include "hash/lookup_challenges.h"

namespace gq::hash {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using Challenger = DuplexChallenger<Tip5Permutation>;

// Going through canonical integers makes the comparison independent of which word represents a
// field element, and a failure prints plain numbers that can be set against the pinned ones.
std::vector<std::uint64_t> canonical_words(const std::vector<Goldilocks>& v) {
  std::vector<std::uint64_t> w;
  for (const Goldilocks& x : v) w.push_back(x.as_canonical_u64());
  return w;
}

// The challenger is taken by reference and moves on by n samples, so a second call continues the
// sequence instead of repeating it.
template <class C>
std::vector<Goldilocks> samples(C& c, std::size_t n) {
  std::vector<Goldilocks> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(c.sample());
  return out;
}

template <class C>
void check_pinned_sequences() {
  {
    C c;  // lanes 9 .. 0 of the permuted zero state, then a bare permutation
    // The first ten values use up one output block. The eleventh finds it empty with no input
    // waiting, so the state is permuted again, and values eleven and twelve are lanes 9 and 8 of
    // that second output.
    EXPECT_EQ(canonical_words(samples(c, 12)),
              (std::vector<std::uint64_t>{15513962771581172356ULL, 14142758330577839207ULL, 4764920796448382993ULL,
                                          155588876631016771ULL, 108332699695161312ULL, 3741994988443386921ULL,
                                          5101327995322844223ULL, 9614320724431554862ULL, 7877454546283573577ULL,
                                          5196576639469189654ULL, 308548330483031792ULL, 18204457968379664580ULL}));
  }
  {
    C c;
    // The tenth observation fills the rate and triggers a permutation; 11 then waits alone until
    // the first sample absorbs it.
    for (std::uint64_t i = 1; i <= 11; ++i) c.observe(Goldilocks(i));
    EXPECT_EQ(canonical_words(samples(c, 3)),
              (std::vector<std::uint64_t>{16820913136293576580ULL, 16324192297848371481ULL, 9983554781284670390ULL}));
  }
  {
    C c;
    for (std::uint64_t i = 1; i <= 10; ++i) c.observe(Goldilocks(i));
    EXPECT_EQ(c.sample().as_canonical_u64(), 13723820327682292694ULL);
    // One of ten outputs has been used, so nine are dropped here. The next sample must permute
    // with 99 absorbed, which ties later challenges to everything observed before them.
    c.observe(Goldilocks(99));  // discards the rest of the output
    EXPECT_EQ(canonical_words(samples(c, 2)),
              (std::vector<std::uint64_t>{14716218101128616554ULL, 543954737949404435ULL}));
  }
}

// Both permutations are held to the same constants, so an error common to the two would still
// show, which comparing them with each other would miss.
TEST(DuplexChallenger, PinnedSequencesWithBothRealisations) {
  check_pinned_sequences<DuplexChallenger<Tip5Permutation>>();
  check_pinned_sequences<DuplexChallenger<Tip5PlainPermutation>>();
}

TEST(DuplexChallenger, FullRateDuplexesAtOnceAndOverwritesWithoutZeroing) {
  Challenger c;
  Tip5State expected{};
  for (std::uint64_t i = 0; i < 10; ++i) {
    c.observe(Goldilocks(100 + i));
    expected[i] = Goldilocks(100 + i);
  }
  // Lane 10 receives the number of values absorbed, here a full block of ten. The state started at
  // zero, so plain assignment gives the same result as adding the count.
  expected[10] = Goldilocks(10);
  Tip5PlainPermutation::permute_mut(expected);
  EXPECT_EQ(c.pending_inputs(), 0u);
  EXPECT_EQ(c.sponge_state(), expected);
  // Samples are taken from lane 9 downwards, and the permutation already ran at the tenth
  // observation. The unchanged state on the next line confirms that sampling only reads.
  EXPECT_EQ(c.sample(), expected[9]);  // no second permutation
  EXPECT_EQ(c.sponge_state(), expected);

  // An 11th value stays pending; the next sample absorbs it alone: lane 0 = value, lanes 1-9
  // zeroed, lane 10 advanced by 1, lanes 11-15 kept.
  Challenger d;
  for (std::uint64_t i = 0; i < 11; ++i) d.observe(Goldilocks(100 + i));
  EXPECT_EQ(d.pending_inputs(), 1u);
  Tip5State next = expected;
  next[0] = Goldilocks(110);
  for (std::size_t i = 1; i < 10; ++i) next[i] = Goldilocks::zero();
  // Addition matters here, unlike in the first block: lane 10 now holds permuted output, and the
  // count 1 is added to it rather than replacing it.
  next[10] += Goldilocks(1);
  Tip5PlainPermutation::permute_mut(next);
  EXPECT_EQ(d.sample(), next[9]);
  EXPECT_EQ(d.sponge_state(), next);
}

TEST(DuplexChallenger, ExtensionSampleAcrossTheOutputBoundary) {
  Challenger c;
  // Nine of ten outputs are consumed, leaving only lane 0. The extension element therefore takes
  // its first coefficient from this block and its second from the next.
  const auto first_nine = samples(c, 9);
  const Tip5State after_first = c.sponge_state();
  const BinomialExtension e = c.sample_ext_element();
  EXPECT_EQ(e.c0, after_first[0]);  // the last value of the first output
  // No input is pending, so the refill is a bare permutation: no lane is overwritten and no count
  // is added before it.
  EXPECT_EQ(e.c1, Tip5PlainPermutation::permute(after_first)[9]);
  EXPECT_EQ(first_nine.front(), after_first[9]);
}

TEST(DuplexChallenger, ObservationsAndSamplesAreSymmetricOnBothSides) {
  // The verifier side uses the composite operations; the prover side writes the same
  // observations inline. Both draw the same challenges and end in the same state.
  const MerkleCap<Tip5Digest> cap{{{Goldilocks(1), Goldilocks(2), Goldilocks(3), Goldilocks(4), Goldilocks(5)},
                                   {Goldilocks(6), Goldilocks(7), Goldilocks(8), Goldilocks(9), Goldilocks(10)}}};
  // The empty middle list adds nothing to the transcript, not even a length marker, as the
  // prover's nested loops below show.
  const std::vector<std::vector<Goldilocks>> publics = {{Goldilocks(11), Goldilocks(12)}, {}, {Goldilocks(13)}};
  const std::vector<std::uint64_t> widths = {3, 0, 22};
  // The missing middle sum is skipped without a placeholder, which is why the prover side observes
  // only entries 0 and 2.
  const std::vector<std::optional<BinomialExtension>> sums = {BinomialExtension(Goldilocks(5), Goldilocks(6)),
                                                              std::nullopt,
                                                              BinomialExtension(Goldilocks(7), Goldilocks(8))};

  Challenger verifier;
  verifier.observe_lifted_value(Goldilocks(3));
  verifier.observe_commitment_and_public_values(cap, publics);
  verifier.observe_instance_shape(17, 4, 2478, 60);
  verifier.observe_lifted_slice_and_cap(widths, &cap);
  const BinomialExtension v_alpha = verifier.observe_lookup_commitment_and_sample(&cap, sums);
  verifier.observe_cap_ref(cap);
  const BinomialExtension v_zeta = verifier.sample_ext_element();

  Challenger prover;
  // Lifting turns a base value into two observations, the value and then a zero, so lifted(17)
  // fills two rate lanes.
  auto lifted = [&](std::uint64_t v) {
    prover.observe(Goldilocks(v));
    prover.observe(Goldilocks(0));
  };
  auto observe_cap = [&] {
    for (const auto& d : cap.cap)
      for (const auto& x : d) prover.observe(x);
  };
  lifted(3);
  prover.observe_cap(cap);
  for (const auto& inst : publics)
    for (const auto& x : inst) prover.observe(x);
  for (std::uint64_t v : {17, 4, 2478, 60}) lifted(v);
  for (std::uint64_t v : widths) lifted(v);
  // The cap is observed twice in a row because two verifier calls each absorb it: first the one
  // that follows the lifted widths, then the lookup commitment ahead of the sums.
  observe_cap();
  observe_cap();
  prover.observe_ext_element(*sums[0]);
  prover.observe_ext_element(*sums[2]);
  // This draw must come after the sums and before the next cap. Moving it would change what the
  // challenge depends on, and the two sides would part.
  const BinomialExtension p_alpha = prover.sample_ext_element();
  observe_cap();
  const BinomialExtension p_zeta = prover.sample_ext_element();

  EXPECT_EQ(p_alpha, v_alpha);
  EXPECT_EQ(p_zeta, v_zeta);
  // Equal challenges alone could hide a difference in values still waiting to be absorbed, so the
  // transcripts themselves are compared too.
  EXPECT_EQ(prover, verifier);
}

TEST(DuplexChallenger, CompositeEdgeRules) {
  // A lifted value is the extension element (v, 0).
  Challenger a, b;
  a.observe_lifted_value(Goldilocks(42));
  b.observe_ext_element({Goldilocks(42), Goldilocks(0)});
  EXPECT_EQ(a, b);
  // Without a permutation commitment the lookup sums are not observed, one element is sampled.
  Challenger c, d;
  const std::vector<std::optional<BinomialExtension>> sums = {BinomialExtension(Goldilocks(1), Goldilocks(2))};
  // The two sides act on separate challengers, so the unspecified evaluation order of the
  // arguments cannot affect the result.
  EXPECT_EQ(c.observe_lookup_commitment_and_sample(nullptr, sums), d.sample_ext_element());
  EXPECT_EQ(c, d);
  // Without a cap the lifted slice is all that is observed.
  Challenger e, f;
  const std::vector<std::uint64_t> values = {9, 8};
  e.observe_lifted_slice_and_cap(values, nullptr);
  f.observe_lifted_value(Goldilocks(9));
  f.observe_lifted_value(Goldilocks(8));
  EXPECT_EQ(e, f);
}

TEST(DuplexChallenger, SampleBitsMasksTheCanonicalSample) {
  // For 5 bits the mask is 31, and for 0 bits it is 0, so the result is 0. 63 is the largest count
  // here for which the shift stays defined; 64 would shift by the full word width.
  for (std::size_t bits : {0u, 1u, 5u, 20u, 63u}) {
    Challenger c, d;
    const std::uint64_t x = d.sample().as_canonical_u64();
    EXPECT_EQ(c.sample_bits(bits), x & ((std::uint64_t{1} << bits) - 1)) << bits;
    EXPECT_EQ(c, d);  // a sample is drawn even for 0 bits
  }
  Challenger c;
  EXPECT_DEATH(c.sample_bits(64), "assertion failed: bits < \\(usize::BITS as usize\\)");
}

TEST(DuplexChallenger, CheckWitnessWithZeroBitsTouchesNothing) {
  // The pending 5 gives the transcript something to lose. With zero bits each witness passes
  // without being observed, and grinding returns 0 without touching the state.
  Challenger c;
  c.observe(Goldilocks(5));
  const Challenger before = c;
  EXPECT_TRUE(c.check_witness(0, Goldilocks(123456)));
  EXPECT_EQ(c, before);
  EXPECT_EQ(c.grind(0), Goldilocks(0));
  EXPECT_EQ(c, before);
}

TEST(DuplexChallenger, GrindFindsTheSmallestWitnessWithAnyPendingInputAndWorkerCount) {
  // 13 + extra runs from 13 to 22, so the pending count takes 3 to 9 and then 0, 1 and 2. Every
  // fill level of the ten-lane rate is covered, including the empty one right after a permutation.
  for (std::size_t extra = 0; extra <= 9; ++extra) {
    for (std::size_t bits : {1u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << "pending " << (13 + extra) % 10 << " bits " << bits);
      Challenger base;
      for (std::uint64_t i = 0; i < 13 + extra; ++i) base.observe(Goldilocks(i * 7 + 1));
      ASSERT_EQ(base.pending_inputs(), (13 + extra) % 10);
      test::expect_grind_finds_the_smallest_witness(base, bits);
    }
  }
  Challenger c;
  EXPECT_DEATH(c.grind(64), "bit count must be valid");
}

TEST(LookupChallenges, NoLookupsSampleNothing) {
  Challenger c;
  const Challenger before = c;
  // Three instances without lookups must still give three result entries, each empty, so results
  // stay aligned with instances by index.
  const std::vector<std::vector<LookupBusSummary>> none(3);
  const auto out = sample_lookup_challenges(c, std::span(none));
  EXPECT_EQ(out.size(), 3u);
  for (const auto& l : out) EXPECT_TRUE(l.empty());
  EXPECT_EQ(c, before);
}

TEST(LookupChallenges, BusesAreNumberedAcrossInstances) {
  // A named bus has one id wherever it appears, so "range" is shared by instances 0 and 2. Each
  // unnamed lookup gets an id of its own, even when another instance also has an unnamed one.
  const std::vector<std::vector<LookupBusSummary>> instances = {
      {{"range", 1}, {std::nullopt, 3}},
      {},
      {{std::nullopt, 2}, {"range", 2}, {"pairs", 1}},
  };
  Challenger c;
  Challenger reference = c;
  const auto out = sample_lookup_challenges(c, std::span(instances));
  const BinomialExtension alpha = reference.sample_ext_element();
  const BinomialExtension beta = reference.sample_ext_element();
  EXPECT_EQ(c, reference);  // four base samples, even though one instance has no lookup

  const BinomialExtension b3 = beta * beta * beta;  // w = 3, the longest tuple
  // The id is offset by one so that bus 0 also gets a beta term: bus(0) is alpha + beta^3 and
  // bus(3) is alpha + 4 * beta^3. The power comes from the longest tuple over all instances, not
  // from each bus's own.
  auto bus = [&](std::uint64_t id) { return alpha + BinomialExtension(Goldilocks(id + 1)) * b3; };
  // ids: range 0, local 1, (instance 2) local 2, range 0, pairs 3
  ASSERT_EQ(out.size(), 3u);
  // Each lookup contributes two entries, its bus challenge and then beta, so two lookups give four
  // entries and the three of instance 2 give six.
  EXPECT_EQ(out[0], (std::vector{bus(0), beta, bus(1), beta}));
  EXPECT_TRUE(out[1].empty());
  EXPECT_EQ(out[2], (std::vector{bus(2), beta, bus(0), beta, bus(3), beta}));
}

}  // namespace
}  // namespace gq::hash
