// The recursion's fixed records and digests: the layer configurations and packings, the
// statement digest with its liftings, and the verifier-key digest with its byte packing, against
// known answers and against the sponge written out with the plain Tip5 permutation.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hash/tip5_permutation.h"
#include "proof_codec/final_layer_fixtures.h"
#include "recursion_driver/layer_configs.h"
#include "recursion_driver/statement_digest.h"
#include "recursion_driver/verifier_key_digest.h"

namespace gq::recursion_driver {

using proof_codec::AirVariant;
using proof_codec::GoldilocksBlake3BatchStarkProofMetadata;
using proof_codec::GoldilocksBlake3FriShape;
using proof_codec::TablePacking;
using proof_codec::final_layer_fri_shape;
using proof_codec::serialized_stark_common;
namespace {

using field::Goldilocks;
using Metadata = GoldilocksBlake3BatchStarkProofMetadata;

// The overwrite sponge written out with the plain permutation: the oracle of both digests.
hash::Tip5Digest sponge_oracle(const std::vector<Goldilocks>& values) {
  // Starts from zero, so an empty input, which takes no permutation, gives the zero digest.
  hash::Tip5State s{};
  std::size_t permutations = 0;
  // One permutation for each block of ten values, the last block possibly partial: 11 values take
  // two, the second over one value and nine zeros.
  for (std::size_t at = 0; at < values.size(); at += 10, ++permutations) {
    // Overwrites the first ten elements and leaves the rest of the state alone; that rest is what
    // carries the earlier blocks forward.
    for (std::size_t i = 0; i < 10; ++i) s[i] = at + i < values.size() ? values[at + i] : Goldilocks::zero();
    hash::Tip5PlainPermutation::permute_mut(s);
  }
  // The digest is the first five elements of the state.
  return {s[0], s[1], s[2], s[3], s[4]};
}

// Spreads test values over the 64-bit range by a large odd step. The product and sum wrap modulo
// 2^64, which is well defined for unsigned integers; the first value is `from` itself.
std::vector<Goldilocks> counting(std::size_t n, std::uint64_t from = 1) {
  std::vector<Goldilocks> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(Goldilocks(from + 0x9e3779b97f4a7c15ull * i));
  return v;
}

// Pins the fixed parameters of the three layers. Both prover and verifier rely on them, so a
// changed number here means other proofs and another verifier key.
TEST(LayerConfigsTest, PackingsAndParameters) {
  EXPECT_EQ(l1_table_packing(), (TablePacking{5, 4, {}, 64, 5, 5}));
  const TablePacking none = expected_final_table_packing(0);
  // Without binding lanes the packing still keeps one public lane, while the binding count stays
  // zero.
  EXPECT_EQ(none.public_lanes, 1u);
  EXPECT_EQ(none.public_binding_lanes, 0u);
  const TablePacking ten = expected_final_table_packing(10);
  EXPECT_EQ(ten, (TablePacking{10, 8, {{"recompose", 2}, {"recompose/coeff", 2}}, 256, 5, 10}));
  // The entries compare in their order only.
  TablePacking swapped = ten;
  std::swap(swapped.npo_lanes[0], swapped.npo_lanes[1]);
  EXPECT_NE(swapped, ten);

  // The L0 parameters follow the choice passed in: blowup 4, final polynomial 0 and 15 queries
  // come back unchanged.
  const auto l0 = l0_verifier_params(L0FriChoice{4, 0, 15});
  EXPECT_EQ(l0.log_blowup, 4u);
  EXPECT_EQ(l0.log_final_poly_len, 0u);
  EXPECT_EQ(l0.num_queries, 15u);
  const auto l1 = l1_verifier_params();
  EXPECT_EQ((std::array{l1.log_blowup, l1.log_final_poly_len, l1.commit_pow_bits, l1.query_pow_bits,
                        l1.num_queries}),
            (std::array<std::size_t, 5>{3, 2, 0, 0, 20}));
  EXPECT_EQ(l1_stark_config().pcs.fri_params.settings(), fri::l1_fri_settings);
  EXPECT_EQ(final_layer_config().pcs.fri_params.settings(), (fri::FriSettings{5, 2, 3, 12, 0, 0}));
  EXPECT_EQ(final_layer_prover(10).table_packing, ten);
}

TEST(StatementDigestTest, SpongeKnownAnswersAndProperties) {
  // No values means no block and no permutation, so the zero state is read out.
  EXPECT_EQ(statement_digest({}), hash::Tip5Digest{});
  // The lengths sit around the block size: 9, 10 and 11 beside one block, 20 for two full ones,
  // and 65 for six blocks and a half-filled seventh.
  for (const std::size_t n : {1, 9, 10, 11, 20, 65}) {
    SCOPED_TRACE(n);
    const std::vector<Goldilocks> values = counting(n);
    EXPECT_EQ(statement_digest(values), sponge_oracle(values));
    // Zeros up to the next multiple of 10 change nothing; a zero past it does.
    std::vector<Goldilocks> padded = values;
    while (padded.size() % 10 != 0) padded.push_back(Goldilocks::zero());
    // The sponge fills a partial block with zeros itself, so the digest does not tell 11 values
    // from the same 11 followed by nine zeros. A caller to whom the length matters must fix it
    // separately.
    EXPECT_EQ(statement_digest(padded), statement_digest(values));
    padded.push_back(Goldilocks::zero());
    // For 11 values this is the 21st word, which opens a third block and so adds a permutation.
    EXPECT_NE(statement_digest(padded), statement_digest(values));
  }
  // One permutation of (v, 0 ...) for a single value; words v + p digest as v.
  hash::Tip5State one{};
  one[0] = Goldilocks(5);
  hash::Tip5PlainPermutation::permute_mut(one);
  EXPECT_EQ(statement_digest(std::vector<Goldilocks>{Goldilocks(5)}),
            (hash::Tip5Digest{one[0], one[1], one[2], one[3], one[4]}));
  // Words stored as v + p (possible for v below 2^32 - 1).
  std::vector<Goldilocks> small, raised;
  for (std::uint64_t v = 0; v < 13; ++v) {
    small.push_back(Goldilocks(v * 1000));
    // The largest v is 12000, well below 2^32 - 1, so v + p still fits in 64 bits and the word
    // holds a non-canonical form of the same value.
    raised.push_back(Goldilocks(v * 1000 + Goldilocks::order));
  }
  EXPECT_EQ(statement_digest(raised), statement_digest(small));
}

TEST(StatementDigestTest, LiftingsPlaceTheLimbs) {
  const hash::Tip5Digest d{Goldilocks(11), Goldilocks(12), Goldilocks(13), Goldilocks(14), Goldilocks(15)};
  // Each limb becomes an extension element of two coefficients, the second zero, so five limbs
  // give ten values.
  const std::vector<Goldilocks> ten = lift_base_values(d);
  ASSERT_EQ(ten.size(), l1_statement_value_count);
  // The same lifting applied twice: 5 to 10 to 20 words, with a limb at every fourth place.
  const std::vector<Goldilocks> twenty = final_statement_words(d);
  ASSERT_EQ(twenty.size(), final_statement_word_count);
  for (std::size_t i = 0; i < 20; ++i) {
    // For i = 8 the twenty hold d[2] and for i = 9 a zero; in the ten, d[2] stands at i = 4.
    EXPECT_EQ(twenty[i], i % 4 == 0 ? d[i / 4] : Goldilocks::zero()) << i;
    if (i < 10) {
      EXPECT_EQ(ten[i], i % 2 == 0 ? d[i / 2] : Goldilocks::zero()) << i;
    }
  }
  // Two digests have ten limbs, and lifting doubles them to twenty.
  EXPECT_EQ(base_to_ext_values(std::vector<hash::Tip5Digest>{d, d}).size(), 20u);
  EXPECT_TRUE(program_commitment_limbs(aipow_zk::CompositeCommon{}).empty());
}

TEST(VerifierKeyDigestTest, BytesPackIntoSevenByteLimbs) {
  const auto text = [](std::string_view s) {
    return pack_bytes_into_limbs(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  // The first byte of the text goes into the lowest byte of a limb. Four full limbs and a last one
  // of two bytes make 4 * 7 + 2 = 30 bytes.
  EXPECT_EQ(text(verifier_key_domain),
            (std::vector<Goldilocks>{Goldilocks(0x2D776F702D6961), Goldilocks(0x746361706D6F63),
                                     Goldilocks(0x2D68637461622D), Goldilocks(0x2D33656B616C62),
                                     Goldilocks(0x3176)}));
  EXPECT_TRUE(text("").empty());
  EXPECT_EQ(text("abcdefg").size(), 1u);  // a multiple of 7 ends with a full limb
  EXPECT_EQ(text("abcdefgh").size(), 2u);
  // Seven bytes reach at most 2^56 - 1, which is below p, so a limb never wraps. Eight bytes could
  // exceed p, and two byte strings could then give the same limb.
  EXPECT_EQ(text("\xff\xff\xff\xff\xff\xff\xff"), std::vector<Goldilocks>{Goldilocks((1ull << 56) - 1)});

  // The message starts with the domain and the parameter record, and ends with the shape.
  const std::vector<Goldilocks> message = verifier_key_message(Metadata{}, final_layer_fri_shape);
  // Each part is preceded by its length in bytes: 30 for the domain, then its five limbs, and 15
  // for the record, then three limbs, the last holding 15 - 14 = 1 byte.
  const std::vector<Goldilocks> head{Goldilocks(30),
                                     Goldilocks(0x2D776F702D6961),
                                     Goldilocks(0x746361706D6F63),
                                     Goldilocks(0x2D68637461622D),
                                     Goldilocks(0x2D33656B616C62),
                                     Goldilocks(0x3176),
                                     Goldilocks(15),
                                     Goldilocks(0x5050402041403),
                                     Goldilocks(0x205080302040C),
                                     Goldilocks(0x3)};
  // Keeps the comparison of the head and the two reads from the end within the message.
  ASSERT_GT(message.size(), head.size() + 2);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), message.begin()));
  // The shape takes seven bytes here, so its length stands second from the end, before a single
  // limb.
  EXPECT_EQ(message[message.size() - 2], Goldilocks(7));
  // Read from the lowest byte up, the limb holds 5, 2, 3, 12, 0, 0 and 4: the FRI settings of the
  // final layer and its cap height.
  EXPECT_EQ(message.back(), Goldilocks(0x400000C030205));
  EXPECT_EQ(*compute_verifier_key_digest(Metadata{}, final_layer_fri_shape), sponge_oracle(message));
}

// Metadata with its parts filled in, unlike the default one above, so that the edits below have
// row counts, table entries and a commitment to change.
Metadata final_metadata() {
  Metadata m;
  m.table_packing = expected_final_table_packing(10);
  m.public_binding_lanes = 10;
  m.primitive_rows = {70, 91, 9000};
  m.ext_degree = 2;
  m.binomial_w = Goldilocks(7);
  m.non_primitives = {{"tip5_perm/goldilocks_w16_r5", 1200, 1, {}, AirVariant::Baseline},
                      {"recompose", 40, 2, {}, AirVariant::Baseline}};
  // Needed by the case that flips a commitment byte: it dereferences this optional value.
  m.preprocessed_common = serialized_stark_common(proof_codec::test::mixed_proof().common);
  return m;
}

TEST(VerifierKeyDigestTest, EverySerialisedFieldChangesTheDigest) {
  const hash::Tip5Digest base = *compute_verifier_key_digest(final_metadata(), final_layer_fri_shape);
  const struct {
    const char* name;
    // Gets both records; a case names the one it edits and leaves the other as an unnamed auto&.
    std::function<void(Metadata&, GoldilocksBlake3FriShape&)> change;
  } cases[] = {
      {"ALU lanes", [](Metadata& m, auto&) { m.table_packing.alu_lanes = 4; }},
      {"a row count", [](Metadata& m, auto&) { m.primitive_rows[2] += 1; }},
      {"a preprocessed commitment byte",
       [](Metadata& m, auto&) { m.preprocessed_common->commitment.cap[0][7] ^= 1; }},
      {"the order of the non-primitive entries",
       [](Metadata& m, auto&) { std::swap(m.non_primitives[0], m.non_primitives[1]); }},
      {"the binding lanes", [](Metadata& m, auto&) { m.public_binding_lanes = 9; }},
      {"num_queries 13", [](auto&, GoldilocksBlake3FriShape& s) { s.num_queries = 13; }},
      {"a two-byte shape field", [](auto&, GoldilocksBlake3FriShape& s) { s.cap_height = 128; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records are made afresh, so each case differs from the base in its own edit alone.
    Metadata m = final_metadata();
    GoldilocksBlake3FriShape shape = final_layer_fri_shape;
    c.change(m, shape);
    EXPECT_NE(*compute_verifier_key_digest(m, shape), base);
  }
  // A shape field of 128 takes two bytes: the shape part is 8 bytes long.
  GoldilocksBlake3FriShape wide = final_layer_fri_shape;
  wide.cap_height = 128;
  const std::vector<Goldilocks> message = verifier_key_message(final_metadata(), wide);
  // Eight bytes fill two limbs, so the length moves to the third place from the end; for the
  // seven-byte shape it was the second.
  EXPECT_EQ(message[message.size() - 3], Goldilocks(8));
}

TEST(VerifierKeyDigestTest, ByteFormRoundTripsAndRefusesNonCanonicalLimbs) {
  // The limbs cover the edges: p - 1 is the largest canonical value, 0 the smallest, and the
  // fourth has eight different bytes, which makes the byte order visible.
  const hash::Tip5Digest d{Goldilocks(1), Goldilocks(Goldilocks::order - 1), Goldilocks(0),
                           Goldilocks(0x0102030405060708), Goldilocks(42)};
  const auto bytes = verifier_key_digest_bytes(d);
  EXPECT_EQ(bytes[0], 1);
  // Limb 3 starts at byte 3 * 8 = 24 with its lowest byte, 0x08, and ends at byte 31 with its
  // highest, 0x01.
  EXPECT_EQ(bytes[24], 0x08);
  EXPECT_EQ(bytes[31], 0x01);
  EXPECT_EQ(verifier_key_digest_from_bytes(bytes), d);
  auto high = bytes;
  for (std::size_t j = 8; j < 16; ++j) high[j] = 0xff;  // limb 1 = 2^64 - 1 >= p
  // A word of p or more is refused instead of reduced; otherwise two byte strings would stand for
  // one digest.
  EXPECT_EQ(verifier_key_digest_from_bytes(high), std::nullopt);
  // p = 2^64 - 2^32 + 1 is 01 00 00 00 ff ff ff ff from the lowest byte; the upper four are still
  // 0xff from the loop.
  high[8] = 0x01;
  high[9] = high[10] = high[11] = 0;  // limb 1 = p exactly
  EXPECT_EQ(verifier_key_digest_from_bytes(high), std::nullopt);
  // Five limbs of eight bytes make 40, so 39 is one short.
  EXPECT_EQ(verifier_key_digest_from_bytes(std::span(bytes).first(39)), std::nullopt);
}

}  // namespace
}  // namespace gq::recursion_driver
