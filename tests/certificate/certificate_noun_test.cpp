// The artifact noun: its layout against a noun built by hand, the round trip of its fields, every
// reader error with its label, the writer's refusals in their order and the public-input check.

#include "certificate/certificate_noun.h"

#include <gtest/gtest.h>

#include <functional>

#include "aipow_zk/chips/blake3_compression.h"
#include "artifact_fixtures.h"
#include "noun/atom.h"
#include "noun/cue.h"
#include "noun/noun_equal.h"
#include "support/noun_space.h"

namespace gq::certificate {

using noun::CueLimits;
using noun::Noun;
using noun::NounSlab;
using noun::NounSpace;
using noun::atom_block_count;
using noun::atom_from_le_bytes;
using noun::atom_from_u64;
using noun::cell_head;
using noun::cell_tail;
using noun::create_tuple;
using noun::cue_with_limits;
using noun::make_cell;
using noun::noun_equal;
namespace {

using E = CertificateError;
using aipow::Bytes32;
using aipow_zk::CompositePublicInputs;
using Bytes = std::vector<std::uint8_t>;
using test::statement_of;

using noun::test::space;

// Byte i is first + step * i modulo 256, so filled(0x80, 0x11) runs 0x80, 0x91 up to 0xf7 and
// wraps to 0x08 at index 8. A step of 0 repeats `first`, which makes filled(0, 0) the all-zero
// value.
Bytes32 filled(std::uint8_t first, std::uint8_t step) {
  Bytes32 b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(first + step * i);
  return b;
}

// Everything the certificate asserts, with values that reach every atom form: a negative and a
// positive sum, jackpot words of 32 bits, hashes with and without high zero bytes.
struct Content {
  // These parameters, the index and the height below reappear as literals in the hand-built noun
  // of the layout test, so a change here has to be made there too.
  aipow::ZkParams params{16, 1024, 32, 32, 4, 0};
  std::uint32_t found_idx = 5;
  std::uint64_t trace_height = 8192;
  // The h-a-chunk value comes first and the h-b-chunk value second. They differ, so a writer that
  // swapped them would fail the layout test.
  CertificateCommitments commitments{filled(1, 3), filled(200, 0)};
  CompositePublicInputs inputs;
  // The last byte is 0, which an atom cannot keep as its high byte: the three bytes become the
  // atom 0x0201, and the length 3 stored beside it restores the third.
  ProofNode proof = ProofNode::Bytes{{1, 2, 0}};

  Content() {
    // Negative sums are written sign-extended to 64 bits: -1 becomes 2^64 - 1 and INT32_MIN
    // becomes 0xffffffff80000000. INT32_MIN is also the lowest sum the reader accepts.
    inputs.cumsum = {-1, 0, 7, INT32_MIN};
    // The words run from 0xfffffff0 to 0xffffffff without wrapping. All have the top bit set, so
    // treating them as signed would change the noun.
    for (std::uint32_t i = 0; i < 16; ++i) inputs.jackpot[i] = 0xfffffff0u + i;
    inputs.hash_a = aipow_zk::chips::blake3_cv_from_bytes(filled(9, 1));
    inputs.hash_b = aipow_zk::chips::blake3_cv_from_bytes(filled(0, 0));
    Bytes32 low{};
    // Only the lowest byte is set, so the 32-byte key shrinks to the atom 0x2a, which the
    // hand-built noun writes directly.
    low[0] = 0x2a;
    inputs.job_key = aipow_zk::chips::blake3_cv_from_bytes(low);
    inputs.commitment_hash = aipow_zk::chips::blake3_cv_from_bytes(filled(0x80, 0x11));
    inputs.hash_jackpot = aipow_zk::chips::blake3_cv_from_bytes(filled(3, 5));
  }

  // The statement and the inclusion are the two arguments the refusal cases vary; everything else
  // comes from this object, so a refusal can be traced to those two.
  std::expected<NounSlab, CertificateError> build(const NonceStatement& s, const aipow::AuxInclusion& inc) const {
    return build_artifact_noun(s, inc, params, found_idx, trace_height, commitments, inputs, proof);
  }
};

// The merge job is built once for the whole suite and shared by its tests, which read it and copy
// what they want to alter.
class CertificateNoun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() passes ownership from the smart pointer to the static raw pointer, which
    // TearDownTestSuite deletes. The pointer is set before the assertion below, so a failed
    // assertion does not leak the job.
    job_ = gq::test::make_merge_job().release();
    ASSERT_EQ(job_->ticket.attempt.ticket.rows.size(), 4u) << "the small job wins at (4, 8)";
  }
  static void TearDownTestSuite() { delete job_; }
  // The statement is returned by value, so a test may damage its copy without affecting the shared
  // job.
  static NonceStatement statement() { return statement_of(job_->ticket); }
  // Null until SetUpTestSuite has run; deleting it while null would do nothing.
  static inline gq::test::MergeJob* job_ = nullptr;
};

TEST_F(CertificateNoun, ArtifactHasItsKnownLayout) {
  const Content c;
  const auto slab = c.build(statement(), job_->inclusion);
  ASSERT_TRUE(slab.has_value()) << debug_string(slab.error());

  // The same noun written out by hand from the layout.
  NounSlab hand;
  // The nonce bytes come from the same encoder and writer that the artifact uses, so this test
  // fixes how they are wrapped in the noun. Their own layout is pinned in the nonce byte tests.
  const Bytes nonce = write_dense_nonce(encode_nonce_statement(statement().statement, statement().aux).value(),
                                        job_->inclusion.coinbase_tx, {})
                          .value();
  // A digest goes back to its 32 bytes before it becomes an atom, and high zero bytes vanish
  // there: the all-zero hash_b yields the atom 0.
  const auto hash = [&](const aipow_zk::Digest8& d) { return atom_from_le_bytes(hand, aipow_zk::chips::blake3_cv_to_bytes(d)); };
  // The four sums of `Content` as 64-bit two's complement: -1 is 2^64 - 1, and -2^31 is 2^64 -
  // 2^31 = 0xffffffff80000000.
  std::vector<Noun> cumsum = {atom_from_u64(hand, ~std::uint64_t{0}), Noun(0), Noun(7),
                              atom_from_u64(hand, 0xffffffff80000000ull)};
  std::vector<Noun> jackpot;
  for (std::uint32_t w : c.inputs.jackpot) jackpot.push_back(Noun(w));
  // The root is a triple of tag, nonce and certificate. The nonce is a cell of its byte length and
  // its atom. The certificate holds seven elements in fixed order: version, parameters, found
  // index, trace height, commitments, public inputs and proof; the later tests address them by the
  // indices 0 to 6.
  const Noun expected = create_tuple(
      hand,
      {Noun(0x776f702d6961),
       make_cell(hand, Noun(nonce.size()), atom_from_le_bytes(hand, nonce)),
       create_tuple(hand,
                    {Noun(1), create_tuple(hand, {Noun(16), Noun(1024), Noun(32), Noun(32), Noun(4), Noun(0)}),
                     Noun(5), Noun(8192),
                     make_cell(hand, atom_from_le_bytes(hand, filled(1, 3)), atom_from_le_bytes(hand, filled(200, 0))),
                     create_tuple(hand, {create_tuple(hand, cumsum), create_tuple(hand, jackpot), hash(c.inputs.hash_a),
                                         hash(c.inputs.hash_b), Noun(0x2a), hash(c.inputs.commitment_hash),
                                         hash(c.inputs.hash_jackpot)}),
                     create_tuple(hand, {Noun(0x7365747962), Noun(3), Noun(0x0201)})})});
  // The two nouns live in different slabs, so the comparison has to be by structure and not by
  // where they are stored.
  EXPECT_TRUE(noun_equal(slab->root(), expected, space));
  // The nonce ends in the branch count 0: the atom is shorter than the declared length.
  EXPECT_EQ(nonce.back(), 0);
  // Tuples nest to the right, [tag [nonce certificate]], so the nonce is the head of the root's
  // tail.
  const Noun nonce_noun = cell_head(cell_tail(slab->root(), space), space);
  // Block size 3 means blocks of 2^3 = 8 bits, so this counts the significant bytes of the atom.
  EXPECT_LT(atom_block_count(3, cell_tail(nonce_noun, space), space), nonce.size());
  // An all-zero hash is the atom 0.
  EXPECT_EQ(aipow_zk::chips::blake3_cv_to_bytes(c.inputs.hash_b), Bytes32{});
}

TEST_F(CertificateNoun, FieldsRoundTrip) {
  const Content c;
  const auto slab = c.build(statement(), job_->inclusion);
  ASSERT_TRUE(slab.has_value());
  // Two tails step over the tag and the nonce and leave the certificate.
  const Noun certificate = cell_tail(cell_tail(slab->root(), space), space);
  // The last argument bounds the bytes of an atom; 1 << 20 is far above the 32 bytes of a hash, so
  // it plays no part here.
  const auto fields = decode_certificate(certificate, space, 1 << 20);
  ASSERT_TRUE(fields.has_value()) << debug_string(fields.error());
  EXPECT_EQ(fields->version, 1u);
  EXPECT_EQ(fields->zk_params, c.params);
  EXPECT_EQ(fields->found_idx, 5u);
  EXPECT_EQ(fields->trace_height, 8192u);
  EXPECT_EQ(fields->commitments, c.commitments);
  EXPECT_EQ(fields->public_inputs, c.inputs);
  // The fields compared above do not cover the proof, so it is read separately as element 6, the
  // last of the tuple.
  const auto elements = decode_certificate_tuple(certificate, space, "x").value();
  ProofNodeBudget budget{CueLimits{}};
  EXPECT_EQ(ProofNode::from_noun(elements[6], space, budget).value(), c.proof);
  // Jammed and cued again, the artifact is the same noun.
  const auto cued = cue_with_limits(slab->jam(), CueLimits{});
  ASSERT_TRUE(cued.has_value());
  EXPECT_TRUE(noun_equal(cued->root(), slab->root(), space));
}

// The certificate of `Content` with one element replaced by what `edit` builds.
using Edit = std::function<void(NounSlab&, std::array<Noun, 7>&)>;
// Copies the certificate out of `source` into `slab`, splits it into its seven elements, lets
// `edit` change them and joins them again. `source` stays as it was, so one artifact serves every
// case. The result lives in `slab`, which must outlive it, and the edit must allocate there too.
Noun edited_certificate(NounSlab& slab, const NounSlab& source, const Edit& edit) {
  const Noun certificate = cell_tail(cell_tail(source.root(), space), space);
  // The dereference relies on the source holding a full seven-element certificate, which the
  // writer has just produced.
  auto e = *tuple_elements<7>(slab.copy_into(certificate, space), space);
  edit(slab, e);
  return create_tuple(slab, std::span<const Noun>(e));
}

// A one-element replacement inside a tuple element (`index` in the certificate, `inner` inside it).
Edit replace_inner(std::size_t index, std::size_t inner, std::size_t width,
                   std::function<Noun(NounSlab&)> value) {
  // Captures by copy, because the edit is stored in a case table and runs long after replace_inner
  // has returned.
  return [=](NounSlab& s, std::array<Noun, 7>& e) {
    std::vector<Noun> items(width);
    Noun at = e[index];
    // Takes width - 1 heads; whatever tail is left is the last item. For the six parameters that
    // is five heads and then the final tail, so `width` must equal the real tuple size or the walk
    // would take the head of an atom or leave a tuple as the last item.
    for (std::size_t i = 0; i + 1 < width; ++i) items[i] = cell_head(at, space), at = cell_tail(at, space);
    items[width - 1] = at;
    items[inner] = value(s);
    e[index] = create_tuple(s, items);
  };
}

// The fill byte is nonzero, so the atom has exactly `bytes` significant bytes; zeros would
// collapse to the atom 0. Nine bytes overflow a 64-bit word and 33 overflow a hash.
Noun wide_atom(NounSlab& s, std::size_t bytes) { return atom_from_le_bytes(s, Bytes(bytes, 0xab)); }

TEST_F(CertificateNoun, EveryReaderErrorHasItsLabel) {
  const Content c;
  const auto source = c.build(statement(), job_->inclusion);
  ASSERT_TRUE(source.has_value());
  // Replaces a whole certificate element, where replace_inner reaches one level deeper.
  const auto set = [](std::size_t index, std::function<Noun(NounSlab&)> value) -> Edit {
    return [=](NounSlab& s, std::array<Noun, 7>& e) { e[index] = value(s); };
  };
  const auto pair = [](NounSlab& s) { return make_cell(s, Noun(1), Noun(2)); };
  // 2^32 is the smallest value that does not fit in 32 bits, yet it still fits in one 64-bit word.
  // It therefore tests the range of the field and not the size of the atom.
  const auto big = [](NounSlab& s) { return atom_from_u64(s, std::uint64_t{1} << 32); };
  // Each case breaks one element of a valid certificate. An integer field that meets a cell, or an
  // atom of two words, reports IntegerOutOfRange under its own label. A hash field that meets a
  // cell reports the general "expected atom bytes", and one that is too long reports its label
  // with the expected 32 and the actual 33 bytes. Tuples of the wrong size report Shape with the
  // name of the tuple.
  struct Case {
    const char* name;
    Edit edit;
    E error;
  } const cases[] = {
      {"version 2", set(0, [](NounSlab&) { return Noun(2); }), E{E::UnsupportedVersion{2}}},
      {"version a cell", set(0, pair), E{E::IntegerOutOfRange{"version"}}},
      {"version of two words", set(0, [](NounSlab& s) { return wide_atom(s, 9); }), E{E::IntegerOutOfRange{"version"}}},
      {"zk-params of five", set(1, [](NounSlab& s) { return create_tuple(s, {Noun(1), Noun(2), Noun(3), Noun(4), Noun(5)}); }),
       E{E::Shape{"zk-params"}}},
      {"m a cell", replace_inner(1, 0, 6, pair), E{E::IntegerOutOfRange{"params.m"}}},
      {"noise rank 2^32", replace_inner(1, 3, 6, big), E{E::IntegerOutOfRange{"params.noise-rank"}}},
      {"tile 2^32", replace_inner(1, 4, 6, big), E{E::IntegerOutOfRange{"params.tile"}}},
      {"difficulty two words", replace_inner(1, 5, 6, [](NounSlab& s) { return wide_atom(s, 9); }),
       E{E::IntegerOutOfRange{"params.difficulty-bits"}}},
      {"found-idx 2^32", set(2, big), E{E::IntegerOutOfRange{"found-idx"}}},
      {"trace height of two words", set(3, [](NounSlab& s) { return wide_atom(s, 9); }),
       E{E::IntegerOutOfRange{"trace-height"}}},
      {"commitments an atom", set(4, [](NounSlab&) { return Noun(0); }), E{E::Shape{"ai-pow-commitments"}}},
      {"h-a-chunk of 33 bytes", set(4, [](NounSlab& s) { return make_cell(s, wide_atom(s, 33), Noun(0)); }),
       E{E::PackedLengthMismatch{"commitments.h-a-chunk", 32, 33}}},
      {"h-b-chunk a cell", set(4, [&](NounSlab& s) { return make_cell(s, Noun(0), pair(s)); }),
       E{E::Shape{"expected atom bytes"}}},
      {"public inputs of six", set(5, [](NounSlab& s) { return create_tuple(s, {Noun(0), Noun(0), Noun(0), Noun(0), Noun(0), Noun(0)}); }),
       E{E::Shape{"ai-pow-public-inputs"}}},
      {"cumsum of three", replace_inner(5, 0, 7, [](NounSlab& s) { return create_tuple(s, {Noun(0), Noun(0), Noun(0)}); }),
       E{E::Shape{"public-inputs.cumsum"}}},
      {"jackpot an atom", replace_inner(5, 1, 7, [](NounSlab&) { return Noun(9); }), E{E::Shape{"public-inputs.jackpot"}}},
      {"hash-a of 33 bytes", replace_inner(5, 2, 7, [](NounSlab& s) { return wide_atom(s, 33); }),
       E{E::PackedLengthMismatch{"hash-a", 32, 33}}},
      {"hash-jackpot a cell", replace_inner(5, 6, 7, pair), E{E::Shape{"expected atom bytes"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh slab for each case keeps the edited nouns apart; `source` is only read.
    NounSlab slab;
    const Noun certificate = edited_certificate(slab, *source, k.edit);
    const auto r = decode_certificate(certificate, space, 1 << 20);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), k.error) << debug_string(r.error());
  }
}

TEST_F(CertificateNoun, SumsAndJackpotWordsAreRangeChecked) {
  const Content c;
  const auto source = c.build(statement(), job_->inclusion);
  ASSERT_TRUE(source.has_value());
  // The sums and the jackpot as whole tuples, with one element replaced.
  const auto cumsum_with = [](std::size_t i, std::function<Noun(NounSlab&)> v) {
    // The sums are item 0 of the seven public inputs, which are element 5 of the certificate.
    return replace_inner(5, 0, 7, [=](NounSlab& s) {
      // The other three sums are 0 and therefore valid, so only item i can cause a refusal.
      std::vector<Noun> items(4, Noun(0));
      items[i] = v(s);
      return create_tuple(s, items);
    });
  };
  // Takes a finished noun instead of a builder, since the two jackpot values tried here are made
  // without a slab.
  const auto jackpot_with = [](std::size_t i, Noun v) {
    return replace_inner(5, 1, 7, [=](NounSlab& s) {
      std::vector<Noun> items(16, Noun(0));
      items[i] = v;
      return create_tuple(s, items);
    });
  };
  // The sums must fit a signed 32-bit integer. 2^31 is one too high, and 0xffffffff7fffffff is
  // 2^64 - 2^31 - 1, which reads as -2^31 - 1, one too low. Nine bytes fail earlier, on the 8-byte
  // width. A bad sum is named with its index, while a bad jackpot word is reported as "jackpot"
  // without one, even at index 15.
  struct Case {
    const char* name;
    Edit edit;
    // Empty when the certificate must still decode.
    std::optional<E> error;
  } const cases[] = {
      {"2^31 under cumsum.0", cumsum_with(0, [](NounSlab&) { return Noun(std::uint64_t{1} << 31); }),
       E{E::IntegerOutOfRange{"cumsum.0"}}},
      {"2^31 - 1 passes", cumsum_with(0, [](NounSlab&) { return Noun((std::uint64_t{1} << 31) - 1); }), std::nullopt},
      {"-2^31 - 1 under cumsum.2",
       cumsum_with(2, [](NounSlab& s) { return atom_from_u64(s, 0xffffffff7fffffffull); }),
       E{E::IntegerOutOfRange{"cumsum.2"}}},
      {"nine bytes under cumsum.1", cumsum_with(1, [](NounSlab& s) { return wide_atom(s, 9); }),
       E{E::PackedLengthMismatch{"cumsum.1", 8, 9}}},
      {"jackpot word 2^32", jackpot_with(15, Noun(std::uint64_t{1} << 32)), E{E::IntegerOutOfRange{"jackpot"}}},
      {"jackpot word 2^32 - 1 passes", jackpot_with(3, Noun(0xffffffffu)), std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NounSlab slab;
    const auto r = decode_certificate(edited_certificate(slab, *source, k.edit), space, 1 << 20);
    if (k.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *k.error) << debug_string(r.error());
    } else {
      // The streamed message is evaluated only if the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(r.has_value()) << debug_string(r.error());
    }
  }
  // The certificate itself must be a 7-tuple, and the atom limit bounds every hash read.
  NounSlab slab;
  EXPECT_EQ(decode_certificate(create_tuple(slab, {Noun(1), Noun(2), Noun(3)}), space, 1 << 20).error(),
            E{E::Shape{"ai-pow-certificate"}});
  const Noun certificate = cell_tail(cell_tail(source->root(), space), space);
  // 31 is one less than the 32 bytes of a hash, so an otherwise valid certificate is refused for
  // the caller's limit.
  EXPECT_EQ(decode_certificate(certificate, space, 31).error(), E{E::LimitExceeded{"atom bytes"}});
}

TEST_F(CertificateNoun, TheWriterChecksItsInputsInOrder) {
  const Content c;
  // One byte more than the 100,000 the nonce allows for a coinbase.
  aipow::AuxInclusion long_coinbase{Bytes(100'001, 1), {}};
  // The coinbase is the good one, so the one-entry branch is what the nonce limits object to.
  aipow::AuxInclusion branch{job_->inclusion.coinbase_tx, {Bytes32{}}};
  NonceStatement bad_aux = statement();
  // A chain id of 64 characters still encodes, as the largest-nonce test shows; 65 is the first
  // length refused.
  bad_aux.aux.chain_id.assign(65, 'q');
  // A header whose merkle root does not match: refused only after the nonce limits.
  NonceStatement other_header = statement();
  other_header.statement.header_bytes[40] ^= 1;
  // The middle two cases carry two faults, a bad header and an oversized part, and expect the
  // error of the part. That fixes the order: encode the statement, check the nonce limits, and
  // only then compare the coinbase with the header. The last case keeps the bad header alone and
  // reaches that final check.
  struct Case {
    const char* name;
    NonceStatement statement;
    aipow::AuxInclusion inclusion;
    E error;
  } const cases[] = {
      {"aux record that does not encode", bad_aux, job_->inclusion,
       E{E::GliskMergeStatement{bad_aux.aux.encode().error()}}},
      {"coinbase of 100,001 bytes", other_header, long_coinbase, E{E::LimitExceeded{"ai-pow nonce coinbase bytes"}}},
      {"a merkle branch of one", other_header, branch, E{E::LimitExceeded{"ai-pow nonce merkle branch"}}},
      {"coinbase not in the header's block", other_header, job_->inclusion,
       E{E::GliskMergeStatement{aipow::AiPowError::of(aipow::AiPowErrorKind::GliskAuxMerkleRootMismatch)}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = c.build(k.statement, k.inclusion);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), k.error) << debug_string(r.error());
  }
}

TEST(CertificateNounProof, CompactCertificatesUpTo149999BytesBecomeBytesNodes) {
  // The bound is exclusive: 149,999 bytes pass and 150,000 are refused. The contents are not
  // decoded here, so filler bytes will do.
  EXPECT_EQ(compact_certificate_bytes_to_proof_node(Bytes(149'999, 7)).value(), ProofNode(ProofNode::Bytes{Bytes(149'999, 7)}));
  EXPECT_EQ(compact_certificate_bytes_to_proof_node(Bytes(150'000, 7)).error(),
            E{E::LimitExceeded{"compact recursive certificate bytes"}});
  proof_codec::CompactCertificate certificate;
  // A nonzero digest limb makes this certificate differ from a default one, so a converter that
  // ignored its argument would be noticed.
  certificate.verifier_key_digest[2] = field::Goldilocks(99);
  const auto node = compact_certificate_to_proof_node(certificate);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(std::get<ProofNode::Bytes>(node->value).bytes,
            proof_codec::encode_compact_certificate(certificate));
}

TEST(CertificateNounProof, PublicInputsCompareInOrderAndNeverTheSums) {
  CompositePublicInputs base;
  // The base already holds 1 here, which is why the hash-jackpot cases below write 2 to make a
  // difference.
  base.hash_jackpot[0] = 1;
  // Applies one edit to a copy, so `base` remains the expected side of every comparison.
  const auto with = [&](std::function<void(CompositePublicInputs&)> f) {
    CompositePublicInputs p = base;
    f(p);
    return p;
  };
  // Two cases change two fields at once to show which is reported: hash-a before hash-b, and
  // jackpot before hash-jackpot. With compare_jackpot false the sixteen words are skipped, but
  // hash-jackpot is still compared, as the last case shows.
  struct Case {
    const char* name;
    CompositePublicInputs certificate;
    bool compare_jackpot;
    // The field named in the mismatch error, or empty when the inputs must be accepted.
    std::optional<std::string_view> label;
  } const cases[] = {
      {"equal", base, true, std::nullopt},
      {"sums differ", with([](auto& p) { p.cumsum = {1, -2, 3, -4}; }), true, std::nullopt},
      {"jackpot differs, not compared", with([](auto& p) { p.jackpot[7] = 1; }), false, std::nullopt},
      {"jackpot differs", with([](auto& p) { p.jackpot[7] = 1; }), true, "public-inputs.jackpot"},
      {"hash-a and hash-b differ", with([](auto& p) { p.hash_a[0] = 1, p.hash_b[0] = 1; }), true,
       "public-inputs.hash-a"},
      {"hash-b", with([](auto& p) { p.hash_b[7] = 1; }), true, "public-inputs.hash-b"},
      {"job-key", with([](auto& p) { p.job_key[1] = 1; }), true, "public-inputs.job-key"},
      {"commitment-hash", with([](auto& p) { p.commitment_hash[1] = 1; }), true, "public-inputs.commitment-hash"},
      {"jackpot and hash-jackpot", with([](auto& p) { p.jackpot[0] = 1, p.hash_jackpot[0] = 2; }), true,
       "public-inputs.jackpot"},
      {"hash-jackpot", with([](auto& p) { p.hash_jackpot[0] = 2; }), false, "public-inputs.hash-jackpot"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = check_public_inputs(k.certificate, base, k.compare_jackpot);
    if (!k.label) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), E{E::GliskMergePublicInputMismatch{*k.label}});
    }
  }
}

}  // namespace
}  // namespace gq::certificate
