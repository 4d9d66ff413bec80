// Public proof params, the aux record and its commitment, the merge statement and the coinbase
// inclusion: layouts, strict decoding in the documented order, round trips.
#include <gtest/gtest.h>

#include <blake3.h>

#include "aipow/aux_inclusion.h"
#include "aipow/merge_public_statement.h"
#include "aipow/public_proof_params.h"
#include "aipow/quorvanta_aux.h"
#include "platform/hex.h"

namespace gq::aipow {
namespace {

using K = AiPowErrorKind;

// Each record is built from known fields and encoded, then single bytes at fixed offsets are
// changed so that one particular check must refuse it. The aux record from the template also feeds
// the merge statement tests, which wrap its encoding in a larger frame. For the coinbase tests, a
// transaction is assembled from parts, a header is given the merkle root of that transaction, and
// the verifier must find the tagged commitment in the input script. Expected errors are compared
// with their arguments or full text where the reported numbers matter.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Appends the value low byte first, as the layouts here need: 9 becomes 09 00 00 00.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Both results are dereferenced unchecked, so the lists must be representable as patterns. The MMA
// type and trailer keep their defaults.
MiningConfig config_with(std::initializer_list<std::uint32_t> rows, std::initializer_list<std::uint32_t> cols) {
  MiningConfig c;
  c.common_dim = 1024;
  c.rank = 32;
  c.row_pattern = *PeriodicPattern::from_indices(std::vector<std::uint32_t>(rows));
  c.col_pattern = *PeriodicPattern::from_indices(std::vector<std::uint32_t>(cols));
  return c;
}

TEST(PublicProofParams, LayoutRoundTripAndOffsets) {
  PublicProofParams p;
  p.config = config_with({0, 1, 10, 11}, {0, 1, 2, 3});
  p.hash_a.fill(0xaa);
  p.hash_b.fill(0xbb);
  p.jackpot_hash.fill(0xcc);
  p.m = 1000;
  p.n = 2000;
  // Both offsets must suit their patterns or decoding would refuse them: 22 % 2 = 0 and 22 % 20 =
  // 2 for the rows, 8 % 4 = 0 for the columns.
  p.row_offset = 22;
  p.col_offset = 8;
  const auto bytes = *p.encode();
  // The config fills the first 52 bytes, then come three 32-byte hashes and four 32-bit integers:
  // 52 + 96 + 16 = 164.
  EXPECT_EQ(bytes[52], 0xaa);
  EXPECT_EQ(bytes[84], 0xbb);
  EXPECT_EQ(bytes[116], 0xcc);
  // Little-endian check: 1000 is 0x03e8, so the bytes are 232 and 3, and 232 + 3 * 256 = 1000. The
  // shift binds tighter than the OR.
  EXPECT_EQ(bytes[148] | bytes[149] << 8, 1000);
  EXPECT_EQ(bytes[156], 22);
  EXPECT_EQ(bytes[160], 8);
  // The header is not part of the encoding; the caller supplies it and it becomes part of the
  // decoded value.
  auto back = PublicProofParams::decode(p.header, bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);

  for (const std::size_t len : {163u, 165u})
    EXPECT_EQ(PublicProofParams::decode(p.header, std::vector<std::uint8_t>(len)).error(),
              AiPowError::of(K::BadPublicParamsLen, len));
  // Row offsets of {0, 1, 10, 11}: 0, 2, 4, 6, 8, 20, 22 pass; 1, 10, 11 do not.
  for (const std::uint32_t off : {0u, 2u, 4u, 6u, 8u, 20u, 22u, 1u, 10u, 11u}) {
    auto b = bytes;
    // Changing the low byte is enough, since every offset tried is below 256 and the upper three
    // bytes are already zero from 22.
    b[156] = static_cast<std::uint8_t>(off);
    // The offset rule written out for strides 1 and 10 with periods 2 and 20. It is worked out
    // apart from the decoder, so the two check each other.
    const bool ok = off % 2 == 0 && off % 20 < 10;
    EXPECT_EQ(PublicProofParams::decode(p.header, b).has_value(), ok) << off;
  }
  // A 164-byte string with an invalid config reports the config's error.
  auto bad = bytes;
  // Byte 6 is the low byte of the MMA type in the embedded config.
  bad[6] = 1;
  EXPECT_EQ(PublicProofParams::decode(p.header, bad).error().kind, K::UnsupportedMmaType);
}

TEST(PublicProofParams, DenseDecodingRefusesExpertsAfterTheConfigDecodes) {
  PublicProofParams p;
  p.config = config_with({0, 1}, {0, 1});
  // Trailer byte 0 holds the low byte of the expert count and byte 2 that of top_k. Encoding
  // accepts the pair; it is the dense decoder that turns it down.
  p.config.trailer[0] = 4;
  p.config.trailer[2] = 2;
  auto bytes = *p.encode();
  auto e = PublicProofParams::decode_dense(p.header, bytes);
  ASSERT_FALSE(e);
  EXPECT_EQ(error_message(e.error()),
            "Glisk MoE (GROUPED_GEMM) mining config is not supported yet (e=4, top_k=2); dense (e=0) only");
  // With both problems present the config's error wins, so the expert check runs on a config that
  // has already decoded.
  bytes[6] = 1;  // and an invalid config: its own error
  EXPECT_EQ(PublicProofParams::decode_dense(p.header, bytes).error().kind, K::UnsupportedMmaType);
}

// Leaves the value at zero and the extra data empty, which the hand-built commitment message
// relies on.
QuorvantaAux template_aux() {
  QuorvantaAux aux;
  aux.chain_id = bytes_of("quorvanta");
  aux.block_commitment.fill(0x42);
  return aux;
}

TEST(QuorvantaAux, TemplateLayoutAndCommitmentByDefinition) {
  const QuorvantaAux aux = template_aux();
  const auto bytes = *aux.encode();
  // Magic 4, chain id length 1, chain id 9, block commitment 32, value 8, extra length 2: 56
  // bytes. The extra length thus sits at bytes 54 and 55.
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QGA1");
  EXPECT_EQ(bytes[4], 9);
  EXPECT_EQ(*QuorvantaAux::decode(bytes), aux);

  // BLAKE3 over the domain, L as u32, chain id, commitment, value u64, E as u32, extra.
  std::vector<std::uint8_t> msg = bytes_of("quorvanta-ai-pow-aux-v1");
  // The hashed message is not the encoded record: it starts with a domain string in place of the
  // magic, and both lengths are widened to four bytes. Hashing the encoding would give a different
  // digest.
  put32(msg, 9);
  const auto id = bytes_of("quorvanta");
  msg.insert(msg.end(), id.begin(), id.end());
  msg.insert(msg.end(), aux.block_commitment.begin(), aux.block_commitment.end());
  // Twelve zeros stand for the 8-byte value and the 4-byte extra length; the extra data is empty,
  // so nothing follows.
  msg.insert(msg.end(), 12, 0);
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, msg.data(), msg.size());
  Bytes32 expected{};
  blake3_hasher_finalize(&h, expected.data(), 32);
  EXPECT_EQ(*aux.commitment(), expected);
}

TEST(QuorvantaAux, DecodingTable) {
  const auto good = *template_aux().encode();
  // Changes one byte in a fresh copy, so the rows stay independent of each other.
  auto with = [&](std::size_t at, std::uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  std::vector<std::uint8_t> extra2 = good;  // E = 2 but only one extra byte follows
  extra2[54] = 2;
  extra2.push_back(7);
  struct Case {
    const char* name;
    // The size limits come from the layout: 47 fixed bytes plus a chain id of at least 1 give 48,
    // and 47 + 64 + 1024 gives 1135. The rows 47 and 1136 lie just outside. A chain id length of
    // 10 needs 57 bytes, one more than the 56 present. The extra length bytes 01 04 read as 1025,
    // refused for its size before the record length is compared.
    std::vector<std::uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"47 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 47), "Quorvanta aux bytes have wrong length: got 47"},
      {"1136 bytes", std::vector<std::uint8_t>(1136), "Quorvanta aux bytes have wrong length: got 1136"},
      {"bad magic", [&] { auto b = good; b[0] = 1, b[1] = 2, b[2] = 3, b[3] = 4; return b; }(),
       "Quorvanta aux bytes have bad magic: [1, 2, 3, 4]"},
      {"empty chain id", with(4, 0), "Quorvanta aux chain id must not be empty"},
      {"chain id of 65", with(4, 65), "Quorvanta aux chain id is too large: max 64 bytes, got 65"},
      {"chain id longer than the record", with(4, 10), "Quorvanta aux bytes have wrong length: got 56"},
      {"extra above 1024", [&] { auto b = good; b[54] = 0x01, b[55] = 0x04; return b; }(),
       "Quorvanta aux extra domain data is too large: max 1024 bytes, got 1025"},
      {"record short of its extra", extra2, "Quorvanta aux bytes have trailing data: expected 58, got 57"},
      {"trailing byte", [&] { auto b = good; b.push_back(0); return b; }(),
       "Quorvanta aux bytes have trailing data: expected 56, got 57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = QuorvantaAux::decode(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), c.message);
  }
  QuorvantaAux too_long = template_aux();
  // One byte over the limit. Encoding and hashing must both refuse it, so no commitment exists for
  // a record that can't be sent.
  too_long.extra.resize(1025);
  EXPECT_EQ(too_long.encode().error().kind, K::QuorvantaAuxExtraTooLarge);
  EXPECT_EQ(too_long.commitment().error().kind, K::QuorvantaAuxExtraTooLarge);
}

TEST(MergePublicStatement, FrameRulesAndRoundTrip) {
  MergePublicStatement s;
  // These fills are not meaningful contents: params bytes of 2 would not decode as proof params,
  // and 3s are not the aux commitment. Decoding still succeeds, so it checks the frame and the aux
  // record only and leaves the rest to the caller.
  s.header_bytes.fill(1);
  s.params_bytes.fill(2);
  s.expected_aux_commitment.fill(3);
  s.aux_bytes = *template_aux().encode();
  const auto bytes = *s.encode();
  // Magic 4, header 76, params 164, commitment 32 and a 2-byte aux length make 278, followed by
  // the aux record.
  ASSERT_EQ(bytes.size(), 278u + 56u);
  auto back = MergePublicStatement::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->encode(), bytes);

  // The bounds follow from the aux limits: 278 + 48 = 326 is the shortest statement and 278 + 1135
  // = 1413 the longest.
  EXPECT_EQ(MergePublicStatement::decode(std::vector<std::uint8_t>(325)).error(),
            AiPowError::of(K::BadMergePublicStatementLen, 325));
  EXPECT_EQ(MergePublicStatement::decode(std::vector<std::uint8_t>(1414)).error(),
            AiPowError::of(K::BadMergePublicStatementLen, 1414));
  auto wrong_len = bytes;
  // Byte 276 is the low byte of the aux length. Declaring 57 makes the expected total 335 against
  // the 334 present.
  wrong_len[276] = 57;
  EXPECT_EQ(MergePublicStatement::decode(wrong_len).error(),
            AiPowError::of(K::MergePublicStatementTrailingData, 278 + 57, bytes.size()));
  auto bad_aux = bytes;
  // Byte 278 is the first byte of the aux record, so its own magic check fails and that error
  // passes through unchanged.
  bad_aux[278] = 'X';
  EXPECT_EQ(MergePublicStatement::decode(bad_aux).error().kind, K::BadQuorvantaAuxMagic);
  auto bad_magic = bytes;
  bad_magic[0] = 'X';
  EXPECT_EQ(error_message(MergePublicStatement::decode(bad_magic).error()),
            "Glisk merge public statement bytes have bad magic: [88, 77, 80, 49]");
}

// A coinbase transaction from its parts; `witness` adds the marker, the flag and one witness item.
struct TxParts {
  // Counts are raw bytes, so a test can write a count in a longer form than needed.
  std::vector<std::uint8_t> input_count = {1};
  // A coinbase input spends nothing: its previous txid is all zero and its index is 0xffffffff.
  // Changing either must make the verifier report that this is no coinbase.
  std::vector<std::uint8_t> prev_txid = std::vector<std::uint8_t>(32, 0);
  std::uint32_t prev_index = 0xffffffff;
  std::vector<std::uint8_t> script_len;  // empty: the script's length as one byte
  std::vector<std::uint8_t> script;
  // One output: an 8-byte value of zero, a script length of 1 and the script byte 0x51.
  std::vector<std::uint8_t> outputs = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x51};
  bool witness = false;
  std::vector<std::uint8_t> flag = {1};
  std::vector<std::uint8_t> trailing;

  // Writes the fields in serialization order and checks nothing, so malformed parts come out
  // exactly as given.
  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> tx;
    put32(tx, 2);
    if (witness) {
      // The zero marker sits where the input count would be. A coinbase can't have zero inputs, so
      // this tells the two forms apart.
      tx.push_back(0);
      tx.insert(tx.end(), flag.begin(), flag.end());
    }
    tx.insert(tx.end(), input_count.begin(), input_count.end());
    tx.insert(tx.end(), prev_txid.begin(), prev_txid.end());
    put32(tx, prev_index);
    // A single byte is a valid length only below 0xfd. The longest script used here, with two
    // tags, stays under that.
    if (script_len.empty()) tx.push_back(static_cast<std::uint8_t>(script.size()));
    else tx.insert(tx.end(), script_len.begin(), script_len.end());
    tx.insert(tx.end(), script.begin(), script.end());
    put32(tx, 0xfffffffe);
    tx.insert(tx.end(), outputs.begin(), outputs.end());
    // One witness item of three bytes. Like the marker and flag, it is left out of the txid.
    if (witness) tx.insert(tx.end(), {1, 3, 9, 9, 9});
    put32(tx, 0);
    tx.insert(tx.end(), trailing.begin(), trailing.end());
    return tx;
  }
};

// The bytes run from 1 to 32, all different and none zero, so a shifted or reversed comparison
// fails.
Bytes32 commitment_value() {
  Bytes32 c{};
  for (std::size_t i = 0; i < 32; ++i) c[i] = static_cast<std::uint8_t>(i + 1);
  return c;
}

// Starts with a push of three bytes, then repeats the tag, each time followed directly by the
// commitment unless that is turned off. The first four bytes are the prefix that one failure case
// skips.
std::vector<std::uint8_t> tagged_script(int tags = 1, bool commitment = true) {
  std::vector<std::uint8_t> s = {3, 1, 2, 3};
  for (int t = 0; t < tags; ++t) {
    s.insert(s.end(), aux_commitment_tag.begin(), aux_commitment_tag.end());
    if (commitment) {
      const Bytes32 c = commitment_value();
      s.insert(s.end(), c.begin(), c.end());
    }
  }
  return s;
}

// With no siblings the merkle root is the txid itself, so the double hash of the transaction is
// enough. It must be given the form without witness data, and the digest is reversed because the
// header holds its root in display order.
GliskHeader header_for(const std::vector<std::uint8_t>& non_witness_tx) {
  GliskHeader h;
  h.merkle_root = double_sha256(non_witness_tx);
  std::reverse(h.merkle_root.begin(), h.merkle_root.end());
  return h;
}

TEST(AuxInclusion, LegacyAndWitnessFormsShareTheTxid) {
  TxParts parts;
  parts.script = tagged_script();
  const auto legacy = parts.build();
  parts.witness = true;
  const auto segwit = parts.build();
  // The header is made from the legacy bytes only; the witness form passes against it only if the
  // verifier strips the witness before hashing.
  const GliskHeader header = header_for(legacy);
  EXPECT_TRUE(verify_aux_inclusion(header, commitment_value(), AuxInclusion{legacy, {}}));
  EXPECT_TRUE(verify_aux_inclusion(header, commitment_value(), AuxInclusion{segwit, {}}));
  // The digest itself in wire order is not the display-order root.
  GliskHeader unreversed;
  unreversed.merkle_root = double_sha256(legacy);
  EXPECT_EQ(verify_aux_inclusion(unreversed, commitment_value(), AuxInclusion{legacy, {}}).error().kind,
            K::GliskAuxMerkleRootMismatch);
}

TEST(AuxInclusion, FailureTable) {
  // Builds a fresh valid set of parts for each row and applies one edit, so each row has a single
  // cause of failure.
  const auto with = [](auto edit) {
    TxParts p;
    p.script = tagged_script();
    edit(p);
    return p.build();
  };
  TxParts good;
  good.script = tagged_script();
  // All rows share this header, though the edited transactions no longer hash to its root. They
  // must still report their own error, so parsing and the tag checks come before the root
  // comparison.
  const GliskHeader header = header_for(good.build());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tx;
    // The number of zero-filled siblings. The 100001-byte row has one as well, which shows that
    // size is checked before depth; even a single sibling is too deep.
    std::size_t branch;
    AiPowError error;
  } cases[] = {
      {"empty", {}, 0, AiPowError::of(K::GliskAuxCoinbaseTxEmpty)},
      {"100001 bytes with a branch", std::vector<std::uint8_t>(100001), 1,
       AiPowError::of(K::GliskAuxCoinbaseTxTooLarge, 100001)},
      {"one sibling", good.build(), 1, AiPowError::of(K::GliskAuxMerkleBranchTooDeep, 1)},
      {"three bytes", {1, 0, 0}, 0, AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"segwit flag 2", with([](TxParts& p) { p.witness = true, p.flag = {2}; }), 0,
       AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"two inputs", with([](TxParts& p) { p.input_count = {2}; }), 0, AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"input count in long form", with([](TxParts& p) { p.input_count = {0xfd, 1, 0}; }), 0,
       AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"script length 16 in long form",
       with([](TxParts& p) { p.script.resize(16), p.script_len = {0xfd, 0x10, 0x00}; }), 0,
       AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"not a null previous output", with([](TxParts& p) { p.prev_index = 0; }), 0,
       AiPowError::of(K::GliskAuxNotCoinbase)},
      {"previous txid not zero", with([](TxParts& p) { p.prev_txid[5] = 1; }), 0,
       AiPowError::of(K::GliskAuxNotCoinbase)},
      {"zero outputs", with([](TxParts& p) { p.outputs = {0}; }), 0, AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"output script past the end", with([](TxParts& p) { p.outputs = {1, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0x51}; }), 0,
       AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"a byte after the lock time", with([](TxParts& p) { p.trailing = {0}; }), 0,
       AiPowError::of(K::GliskAuxMalformedCoinbaseTx)},
      {"tag only in an output",
       with([](TxParts& p) {
         p.script = {1, 2};
         // The last number is the output's script length: 52 bytes, the tag and its 32-byte
         // commitment. It must match what is appended below, or the row would fail as malformed
         // rather than for a missing tag.
         p.outputs = {1, 0, 0, 0, 0, 0, 0, 0, 0, 52};
         auto s = tagged_script();
         // Skips the four-byte push prefix. A valid tag and commitment in an output don't count;
         // the search covers the input script only.
         p.outputs.insert(p.outputs.end(), s.begin() + 4, s.end());
       }),
       0, AiPowError::of(K::GliskAuxCommitmentTagMissing)},
      {"tag twice", with([](TxParts& p) { p.script = tagged_script(2); }), 0,
       AiPowError::of(K::GliskAuxCommitmentTagNotUnique, 2)},
      {"tag as the last bytes", with([](TxParts& p) { p.script = tagged_script(1, false); }), 0,
       AiPowError::of(K::GliskAuxCommitmentTagMissing)},
      {"another commitment", with([](TxParts& p) { p.script.back() ^= 1; }), 0,
       AiPowError::of(K::GliskAuxCommitmentTagMissing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuxInclusion inc{c.tx, std::vector<Bytes32>(c.branch)};
    auto r = verify_aux_inclusion(header, commitment_value(), inc);
    ASSERT_FALSE(r);
    // Compares the whole error, arguments included, so the reported size, depth or number of tags
    // must be right too.
    EXPECT_EQ(r.error(), c.error) << error_message(r.error());
  }
}

TEST(AuxInclusion, CompactSizeAndTagSearch) {
  const std::vector<std::uint8_t> b = {0xfc, 0xfd, 0xfd, 0x00, 0xfe, 0x00, 0x00, 0x01, 0x00, 0xfd, 0xfc, 0x00};
  EXPECT_EQ(read_compact_size(b, 0)->first, 0xfcu);
  // The pair is the value and the position of the next byte. At 1, fd fd 00 gives 253 and ends at
  // 4; at 4, fe and four bytes give 65536 and end at 9.
  EXPECT_EQ(*read_compact_size(b, 1), (std::pair<std::uint64_t, std::size_t>{0xfd, 4}));
  EXPECT_EQ(*read_compact_size(b, 4), (std::pair<std::uint64_t, std::size_t>{0x10000, 9}));
  EXPECT_FALSE(read_compact_size(b, 9));   // 0xfc in the long form
  EXPECT_FALSE(read_compact_size(b, 12));  // past the end
  const std::vector<std::uint8_t> hay = {1, 1, 1, 2, 1, 1};
  const std::vector<std::uint8_t> needle = {1, 1};
  // Matches may overlap: the ones at 0 and 1 share a byte. The search moves on by one byte, not by
  // the needle's length.
  EXPECT_EQ(find_tag_positions(hay, needle), (std::vector<std::size_t>{0, 1, 4}));
}

}  // namespace
}  // namespace gq::aipow
