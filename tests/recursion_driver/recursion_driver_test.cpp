// The recursion driver on small AI-PoW proofs (8192 rows): in both profiles the certificate
// verifies against its statement and the program commitment a verifier rebuilds, and against
// nothing else; every field of the certificate and of the verifier context is bound; the L1 proof
// binds the statement digest; the preparations report shapes they were not built for; sibling
// data is attached in the verifier circuit's order; the certificate bytes do not depend on the
// worker count.

#include "recursion_driver/recursion_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "circuit_air/circuit_table_batch.h"
#include "platform/pool.h"
#include "proof_codec/compact_encoding.h"
#include "proof_codec/proof_metadata_codec.h"
#include "recursion_driver/circuit_shape.h"
#include "recursion_driver/compact_prep.h"
#include "recursion_driver/compact_verifier.h"
#include "recursion_driver/l1_proof_shape.h"
#include "recursion_driver/proof_template.h"
#include "recursion_driver/statement_digest.h"
#include "recursion_driver/verifier_key_digest.h"
#include "recursion_fixtures.h"
#include "stark/verifier.h"

namespace gq::recursion_driver {

using circuit_prover::circuit_table_provers;
using proof_codec::CertificateCodecError;
using proof_codec::CompactCertificate;
using proof_codec::GoldilocksBlake3FriShape;
using proof_codec::NonPrimitiveTableEntry;
using proof_codec::PathDictionaryEntry;
using proof_codec::TablePacking;
using proof_codec::append_leb128;
using proof_codec::decode_compact_certificate;
using proof_codec::encode_compact_certificate;
using proof_codec::final_layer_fri_shape;
using proof_codec::max_compact_certificate_bytes;
using proof_codec::roundtrip_proof_metadata;
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using platform::ProverProfile;
using test::recursed;
using test::Recursed;

// The prefix shared by the failures of the proof check. The refusals that come earlier, of the
// context, the digest or the limb count, have texts without it, so the prefix tells how far a
// verification got.
constexpr const char* proof_failure = "compact batch recursive certificate verification failed: ";

// "ok" or the text of the recursion error.
std::string verify_text(const VerifierContext& context, const CompactCertificate& certificate,
                        const aipow_zk::CompositePublicInputs& inputs,
                        std::span<const Goldilocks> commitment) {
  // The statement is passed as inputs and program commitment apart, so that a test can change one
  // and keep the other.
  const auto r = verify_compact_batch_certificate(context, certificate, inputs, commitment);
  if (r) return "ok";
  // A shape error carries its text directly; the other kinds go through debug_string, which is
  // where the proof_failure texts with Verify and InvalidMetadata are compared in full.
  const auto* shape = std::get_if<recursion::RecursionVerificationError::InvalidProofShape>(&r.error().value);
  return shape != nullptr ? shape->text : recursion::debug_string(r.error());
}

// The L1 proof verified natively with the AIRs a verifier rebuilds from its metadata and the given
// statement values on its public table.
std::string verify_l1(const L1BatchProof& l1, std::span<const Goldilocks> statement_values) {
  // Works from the proof's own metadata, as the prover's AIR objects would not show that a
  // verifier can rebuild them.
  const L1ProofMetadata& m = l1.metadata;
  std::vector<circuit_air::CircuitTableAir> airs =
      primitive_table_airs(m.table_packing, m.primitive_rows, m.public_binding_lanes);
  const auto provers = circuit_table_provers();
  // The non-primitive AIRs follow the primitive ones in the order of the metadata. The verifier
  // pairs AIRs with the proof's instances by position, so another order would check a table
  // against the wrong constraints.
  for (const NonPrimitiveTableEntry& e : m.non_primitives) {
    auto air = non_primitive_table_air(e, m.table_packing, provers, m.ext_degree);
    // The error comes back as text, so the caller's comparison with "ok" fails and shows what
    // could not be rebuilt.
    if (!air) return debug_string(air.error());
    airs.push_back(std::move(*air));
  }
  // Spreads the statement over the instances as one list of public values for each; it has to
  // match the order of the AIRs above.
  const auto values = l1_instance_public_values(m, statement_values);
  const auto r =
      stark::verify_batch(l1_stark_config(), std::span<const circuit_air::CircuitTableAir>(airs), l1.proof,
                          std::span<const std::vector<Goldilocks>>(values), l1_verifier_common(l1));
  return r ? std::string("ok") : stark::error_message(r.error());
}

// Runs its tests once for each profile given in the instantiation below, with the profile as the
// parameter.
class RecursionDriverTest : public testing::TestWithParam<ProverProfile> {};

// The whole path for one honest proof: the records in the result agree with one another, the
// certificate survives its byte form, the decoded one verifies, and the L1 proof inside accepts
// its own statement digest and refuses another.
TEST_P(RecursionDriverTest, CertificateVerifiesAgainstItsStatement) {
  const Recursed& r = recursed(GetParam());
  ASSERT_FALSE(r.certificate_bytes.empty());
  EXPECT_LE(r.certificate_bytes.size(), max_compact_certificate_bytes);
  const CompactRecursionResult& result = r.result;
  const VerifierContext& context = result.verifier_context;
  EXPECT_EQ(context.profile, GetParam());
  EXPECT_EQ(context.fri_shape, final_layer_fri_shape);
  // The digest is held by the context and the certificate, and is computed again below from the
  // metadata. Verification compares them, so all must agree.
  EXPECT_EQ(context.verifier_key_digest, result.certificate.verifier_key_digest);
  // On success the check returns the digest it reconstructed, not merely that the context is
  // accepted.
  EXPECT_EQ(check_compact_verifier_context(context), context.verifier_key_digest);
  EXPECT_EQ(compute_verifier_key_digest(context.metadata, final_layer_fri_shape),
            context.verifier_key_digest);
  EXPECT_EQ(roundtrip_proof_metadata(context.metadata), context.metadata);
  // The ten comes from the L1 proof: five binding lanes, each an extension element of two
  // coefficients.
  EXPECT_EQ(context.metadata.table_packing, expected_final_table_packing(10));

  // A call without a preparation returns both that it built; the context shares the final common data.
  ASSERT_TRUE(result.new_prep.has_value());
  ASSERT_NE(result.new_prep->l1, nullptr);
  ASSERT_NE(result.new_prep->l2, nullptr);
  // Compares addresses, not contents: the context points into the preparation's data instead of
  // holding a second copy.
  EXPECT_EQ(context.common.get(), &result.new_prep->l2->data->common);

  // The verifier rebuilds the program commitment the driver used.
  EXPECT_EQ(r.l0.program_commitment, program_commitment_limbs(r.l0.proof.common));
  // Five limbs; the verifier refuses another count, as the statement test shows.
  ASSERT_EQ(r.l0.program_commitment.size(), 5u);

  const auto decoded = decode_compact_certificate(r.certificate_bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(*decoded == result.certificate);
  // Verifies the decoded certificate, so that the bytes, and not just the object in memory, are
  // shown to be enough.
  EXPECT_EQ(verify_text(context, *decoded, r.l0.inputs, r.l0.program_commitment), "ok");

  // The L1 proof binds the statement digest, lifted once, on its five binding lanes.
  const hash::Tip5Digest digest = statement_digest(statement_values(r.l0.inputs, r.l0.program_commitment));
  EXPECT_EQ(result.l1_output.metadata.public_binding_lanes, 5u);
  EXPECT_EQ(result.l1_output.metadata.table_packing, l1_table_packing());
  EXPECT_EQ(verify_l1(result.l1_output, lift_base_values(digest)), "ok");
  hash::Tip5Digest other = digest;
  // A change in a single limb must be noticed. Without this case a verifier that ignored the
  // public values would pass the line above.
  other[2] += Goldilocks::one();
  EXPECT_NE(verify_l1(result.l1_output, lift_base_values(other)), "ok");
}

// The verifier circuits of the smallest request are fused exactly as the rule gives them: the
// run-order check of fusion refuses nothing on them, and their op counts are the rule's.
TEST_P(RecursionDriverTest, VerifierCircuitsAreFusedAsTheRuleGivesThem) {
  const Recursed& r = recursed(GetParam());
  // The result keeps the L2 circuit in its preparation, but the L1 circuit has to be built again
  // from the same L0 proof data, fold mode and profile.
  const auto l1 =
      build_l1_circuit_bundle(r.l0.choice, r.l0.context(), r.l0.proof.common, r.l0.fold_mode, GetParam());
  ASSERT_TRUE(l1.has_value());
  ASSERT_TRUE(r.result.new_prep.has_value());
  const circuit::Circuit& l2 = r.result.new_prep->l2->circuit;
  EXPECT_EQ(l1->circuit.refused_fusions, 0u);
  EXPECT_EQ(l2.refused_fusions, 0u);
  // The hardened L1 circuit has 28 operations more, 133928 against 133900, while the L2 circuit
  // counts the same in both profiles.
  const bool hardened = GetParam() == ProverProfile::Hardened;
  EXPECT_EQ(l1->circuit.ops.size(), hardened ? 133928u : 133900u);
  // These counts are exact, so a change to the verifier circuits or to fusion shows up here and
  // has to be taken over on purpose.
  EXPECT_EQ(l2.ops.size(), 67842u);
}

// The last argument names the instances after their profile, so a failing test tells which one it
// was.
INSTANTIATE_TEST_SUITE_P(Profiles, RecursionDriverTest,
                         testing::Values(ProverProfile::Specified, ProverProfile::Hardened),
                         [](const auto& info) { return std::string(platform::profile_name(info.param)); });

// Keeps one certificate and its context fixed and varies the statement: one bit, one number, one
// limb, the limb count, a whole other statement, and last the other profile.
TEST(RecursionDriverStatementTest, OnlyItsOwnStatementAndProfileVerify) {
  const Recursed& r = recursed(ProverProfile::Specified);
  const VerifierContext& context = r.result.verifier_context;
  const CompactCertificate& c = r.result.certificate;
  const std::vector<Goldilocks>& commitment = r.l0.program_commitment;

  aipow_zk::CompositePublicInputs changed = r.l0.inputs;
  changed.hash_a[0] ^= 1;
  EXPECT_TRUE(verify_text(context, c, changed, commitment).starts_with(proof_failure));
  // Back to the honest inputs first, so that the second change stands alone.
  changed = r.l0.inputs;
  changed.cumsum[3] += 1;
  EXPECT_TRUE(verify_text(context, c, changed, commitment).starts_with(proof_failure));
  std::vector<Goldilocks> limbs = commitment;
  limbs[4] += Goldilocks::one();
  EXPECT_TRUE(verify_text(context, c, r.l0.inputs, limbs).starts_with(proof_failure));
  // One limb short and one too many. resize() cuts the list for 4 and appends a one for 6. Both
  // get a text of their own without the proof failure prefix, so the count is judged apart from
  // the proof.
  for (const std::size_t n : {4, 6}) {
    limbs = commitment;
    limbs.resize(n, Goldilocks::one());
    EXPECT_EQ(verify_text(context, c, r.l0.inputs, limbs),
              fmt::format("compact batch L0 program commitment has {} limbs; expected 5", n));
  }

  // Another request's statement: another job's proof and program.
  const test::L0Statement other = test::prove_l0(ProverProfile::Specified, 12);
  EXPECT_TRUE(verify_text(context, c, other.inputs, other.program_commitment).starts_with(proof_failure));
  // Mixes the other job's inputs with the honest program commitment: the inputs alone are enough
  // to make the proof fail.
  EXPECT_TRUE(verify_text(context, c, other.inputs, commitment).starts_with(proof_failure));

  // The profiles build different verifier circuits: another digest, and each context refuses the
  // other profile's certificate.
  const Recursed& h = recursed(ProverProfile::Hardened);
  // The digest is what keeps the profiles apart, so it must differ for the refusals below to work.
  EXPECT_NE(h.result.verifier_context.verifier_key_digest, context.verifier_key_digest);
  const std::string digest_mismatch =
      "compact batch certificate verifier-key digest does not match verifier context";
  // Each certificate comes with its own true statement, so the mismatch of the keys is the only
  // thing wrong. The text lacks the proof failure prefix, since the digests are compared before
  // the proof.
  EXPECT_EQ(verify_text(h.result.verifier_context, c, r.l0.inputs, commitment), digest_mismatch);
  EXPECT_EQ(verify_text(context, h.result.certificate, h.l0.inputs, h.l0.program_commitment),
            digest_mismatch);
}

// The certificate after `edit`, through its bytes: "ok", "decode: <kind>" or the verifier's text.
std::string verify_edited(const std::function<void(CompactCertificate&)>& edit) {
  // Always the Specified profile, so an edit can rely on the instance and query counts of that one
  // proof.
  const Recursed& r = recursed(ProverProfile::Specified);
  CompactCertificate c = r.result.certificate;
  edit(c);
  // Takes the edit through encoding and decoding, as a certificate would arrive. An edit that the
  // format cannot carry shows as "decode:" and would not match an expected verifier text.
  const auto decoded = decode_compact_certificate(encode_compact_certificate(c));
  if (!decoded) return "decode: " + std::string(debug_name(decoded.error()));
  // The context and statement stay honest, which leaves the edit as the only cause of a refusal.
  return verify_text(r.result.verifier_context, *decoded, r.l0.inputs, r.l0.program_commitment);
}

// One edit for each kind of field. The first entry changes nothing and must give "ok", which shows
// that the round trip in verify_edited() does not itself cause a failure.
TEST(RecursionDriverTamperTest, EveryFieldOfTheCertificateIsBound) {
  using C = CompactCertificate;
  // Ends inside an opened quotation mark. The entries that expect an exact text therefore close it
  // themselves with the final quote and bracket.
  const std::string failed = std::string(proof_failure) + "Verify(\"";
  // The narrower prefix, for edits that leave the constraints alone and are caught while the FRI
  // openings are checked.
  const std::string opening = failed + "Verification(InvalidOpeningArgument(";
  const struct {
    const char* name;
    std::function<void(C&)> edit;
    std::string expected;  // exact, or a prefix when it ends with "..."
  } cases[] = {
      {"unchanged", [](C&) {}, "ok"},
      {"digest limb", [](C& c) { c.verifier_key_digest[3] += Goldilocks::one(); },
       "compact batch certificate verifier-key digest does not match verifier context"},
      {"main cap byte", [](C& c) { c.proof.commitments.main_commitment.cap[5][0] ^= 1; }, failed + "..."},
      {"quotient cap byte", [](C& c) { c.proof.commitments.quotient_commitment.cap[0][31] ^= 1; },
       failed + "..."},
      {"permutation cap byte", [](C& c) { c.proof.commitments.permutation_commitment->cap[15][9] ^= 1; },
       failed + "..."},
      {"trace value", [](C& c) { c.proof.opened_values[2].trace_local[7] += BinomialExtension::one(); },
       failed + "..."},
      {"preprocessed value",
       [](C& c) { (*c.proof.opened_values[3].preprocessed_local)[0] += BinomialExtension::one(); },
       failed + "..."},
      {"quotient chunk value",
       [](C& c) { c.proof.opened_values[0].quotient_chunks[0][1] += BinomialExtension::one(); },
       failed + "..."},
      {"permutation value",
       [](C& c) { c.proof.opened_values[4].permutation_next[0] += BinomialExtension::one(); },
       failed + "..."},
      {"lookup sum", [](C& c) { *c.proof.global_lookup_sums[1] += BinomialExtension::one(); },
       failed + "..."},
      {"degree bits", [](C& c) { c.proof.degree_bits[2] += 1; }, failed + "..."},
      {"folding cap byte", [](C& c) { c.proof.opening_proof.commit_phase_commits[1].cap[2][4] ^= 1; },
       failed + "..."},
      {"final polynomial", [](C& c) { c.proof.opening_proof.final_poly[3] += BinomialExtension::one(); },
       failed + "..."},
      {"opened row",
       [](C& c) {
         // A row value in the base field that the Merkle path of the query authenticates, so it is
         // caught by the opening check.
         c.proof.opening_proof.query_proofs[7].input_proof[0].opened_values[1][0] += Goldilocks::one();
       },
       opening + "..."},
      {"sibling value",
       [](C& c) {
         // The siblings are hashed into the leaf of the commit phase as well as used in the fold.
         c.proof.opening_proof.query_proofs[11].commit_phase_openings[0].sibling_values[2] +=
             BinomialExtension::one();
       },
       opening + "..."},
      {"Merkle path byte",
       [](C& c) { c.proof.opening_proof.query_proofs[0].input_proof[2].opening_proof[3][17] ^= 1; },
       opening + "..."},
      // One statement, one certificate: what would otherwise pass unread.
      {"commit witness 1 with no work asked",
       [](C& c) { c.proof.opening_proof.commit_pow_witnesses[0] = Goldilocks::one(); },
       opening + "InvalidPowWitness))\")"},
      {"query witness 1 with no work asked",
       [](C& c) { c.proof.opening_proof.query_pow_witness = Goldilocks::one(); },
       opening + "InvalidPowWitness))\")"},
      {"main cap with an extra entry",
       [](C& c) {
         // Appends a copy of entry 0 and leaves the existing entries in place, so every path would
         // still meet its own entry; it is the length of the cap that gives the edit away.
         c.proof.commitments.main_commitment.cap.push_back(c.proof.commitments.main_commitment.cap[0]);
       },
       opening + "InputError(CapMismatch)))\")"},
      {"FRI shape", [](C& c) { c.fri_shape.num_queries = 13; },
       failed + "Goldilocks/BLAKE3 compact proof FRI shape does not match verifier context\")"},
      {"path dictionary", [](C& c) { c.path_dictionary_1.push_back(PathDictionaryEntry{}); },
       failed + "Goldilocks/BLAKE3 compact proof path dictionaries are unsupported by this verifier\")"},
      {"empty random values", [](C& c) { c.proof.opened_values[1].random_values.emplace(); },
       failed + "Verification(RandomizationError)\")"},
      {"a random commitment",
       [](C& c) { c.proof.commitments.random_commitment = c.proof.commitments.quotient_commitment; },
       failed + "Verification(RandomizationError)\")"},
      {"a missing instance", [](C& c) { c.proof.opened_values.pop_back(); },
       std::string(proof_failure) +
           "InvalidMetadata(ProofInstanceCountMismatch { opened_values: 4, degree_bits: 5, "
           "lookup_terminals: 5 })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the whole chain once; the text is kept, so that a failing prefix check can print it.
    const std::string got = verify_edited(c.edit);
    if (c.expected.ends_with("...")) {
      // The three dots mark the entry as a prefix and are cut off before comparing: with "abc..."
      // the text has to start with "abc".
      EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// A certificate must have one byte form. The test finds the place of a known value in the bytes,
// writes the same value in another way and expects the decoder to refuse it, then tries a byte too
// many and one too few.
TEST(RecursionDriverTamperTest, CertificateBytesAreCanonical) {
  const Recursed& r = recursed(ProverProfile::Specified);
  const std::vector<std::uint8_t>& valid = r.certificate_bytes;
  // The query witness, 0, is the byte just before the per-instance lookup sums; written as p it
  // is the same field value in a non-canonical word, which the reader refuses.
  CompactCertificate c = r.result.certificate;
  // Changing the value from 0 to 1 is a way to find its place: the two encodings then differ first
  // at that byte, and the test needs no knowledge of the layout before it.
  c.proof.opening_proof.query_pow_witness = Goldilocks::one();
  const std::vector<std::uint8_t> one = encode_compact_certificate(c);
  // In LEB128 both 0 and 1 take one byte, so the lengths agree and nothing after the witness
  // shifts.
  ASSERT_EQ(one.size(), valid.size());
  const auto at =
      static_cast<std::size_t>(std::mismatch(valid.begin(), valid.end(), one.begin()).first - valid.begin());
  // Confirms that the place found holds the honest witness before it is overwritten.
  ASSERT_EQ(valid[at], 0x00);
  std::vector<std::uint8_t> raised(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(at));
  // p needs 64 bits, and at seven bits a byte that makes ten bytes where there was one.
  append_leb128(raised, Goldilocks::order);
  // The + 1 skips the single byte that the longer form replaces; the rest follows unchanged.
  raised.insert(raised.end(), valid.begin() + static_cast<std::ptrdiff_t>(at) + 1, valid.end());
  EXPECT_EQ(decode_compact_certificate(raised).error(), CertificateCodecError::DeserializeCustom);
  // A trailing byte, a missing one.
  std::vector<std::uint8_t> longer = valid;
  // Even a zero byte after the end is refused, so padding cannot give a second form of the same
  // certificate.
  longer.push_back(0);
  EXPECT_EQ(decode_compact_certificate(longer).error(), CertificateCodecError::DeserializeUnexpectedEnd);
  EXPECT_EQ(decode_compact_certificate(std::span(valid).first(valid.size() - 1)).error(),
            CertificateCodecError::DeserializeUnexpectedEnd);
}

// The first seven entries break the agreement of the context with itself, each met by the check
// that names it. The last entry keeps that agreement and differs from the certificate instead.
TEST(RecursionDriverTamperTest, EveryFieldOfTheVerifierContextIsBound) {
  const Recursed& r = recursed(ProverProfile::Specified);
  const VerifierContext& valid = r.result.verifier_context;
  // Printed once here because the packing case needs it in the middle of its expected text.
  const auto final_packing = debug_string(expected_final_table_packing(10));
  const struct {
    const char* name;
    std::function<void(VerifierContext&)> edit;
    std::string expected;
  } cases[] = {
      {"extension degree", [](VerifierContext& k) { k.metadata.ext_degree = 3; },
       "compact batch verifier context metadata invalid: UnsupportedExtDegree(3)"},
      {"preprocessed commitment",
       [](VerifierContext& k) { k.metadata.preprocessed_common->commitment.cap[0][0] ^= 1; },
       "compact batch verifier context metadata/common-data binding mismatch"},
      {"ALU lanes", [](VerifierContext& k) { k.metadata.table_packing.alu_lanes = 4; },
       "compact batch verifier context uses table packing " +
           debug_string(TablePacking{10, 4, {{"recompose", 2}, {"recompose/coeff", 2}}, 256, 5, 10}) +
           "; expected " + final_packing},
      {"FRI shape", [](VerifierContext& k) { k.fri_shape.num_queries = 13; },
       "compact batch verifier context uses FRI shape " +
           debug_string(GoldilocksBlake3FriShape{fri::FriSettings{5, 2, 3, 13, 0, 0}, 4}) + "; expected " +
           debug_string(final_layer_fri_shape)},
      {"a row count", [](VerifierContext& k) { k.metadata.primitive_rows[2] += 1; },
       "compact batch verifier context digest does not match its metadata/FRI/common-data binding"},
      {"a table entry", [](VerifierContext& k) { k.metadata.non_primitives[0].rows += 1; },
       "compact batch verifier context digest does not match its metadata/FRI/common-data binding"},
      {"the digest", [](VerifierContext& k) { k.verifier_key_digest[0] += Goldilocks::one(); },
       "compact batch verifier context digest does not match its metadata/FRI/common-data binding"},
      // A context that is consistent in itself but names other metadata than the certificate's.
      {"other metadata with its own digest",
       [](VerifierContext& k) {
         k.metadata.primitive_rows[2] += 1;
         // Recomputing the digest gets the edited context past its own check, so the comparison
         // with the certificate's digest is reached.
         k.verifier_key_digest = *compute_verifier_key_digest(k.metadata, k.fri_shape);
       },
       "compact batch certificate verifier-key digest does not match verifier context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each case. It may share the common data with the original, but the edits touch
    // just the metadata, the FRI shape and the digest.
    VerifierContext context = valid;
    c.edit(context);
    EXPECT_EQ(verify_text(context, r.result.certificate, r.l0.inputs, r.l0.program_commitment), c.expected);
  }
}

// A preparation can be used again only for a proof of the same shape. The test gives the checks
// fitting and unfitting ones and looks at both the text and the reason; the reason is what a
// caller can act on.
TEST(CompactPrepTest, ChecksReportPreparationsOfOtherShapes) {
  const Recursed& r = recursed(ProverProfile::Specified);
  const CompactBatchPrep& prep = *r.result.new_prep;
  auto bundle = build_l1_circuit_bundle(r.l0.choice, r.l0.context(), r.l0.proof.common, r.l0.fold_mode,
                                        ProverProfile::Specified);
  ASSERT_TRUE(bundle.has_value());
  // The shape of the circuit that the driver would build for this proof, against which the stored
  // preparation is judged.
  const CircuitShape shape = circuit_shape(bundle->circuit);
  EXPECT_TRUE(check_compact_l1_prep(*prep.l1, shape).has_value());
  const auto text = [](const std::expected<void, PrepMismatchError>& e) {
    return e ? std::string("ok") : recursion::error_message(e.error().error);
  };
  // Gives no value on success, so an accepted preparation cannot equal an expected reason.
  const auto reason = [](const std::expected<void, PrepMismatchError>& e) {
    return e ? std::nullopt : std::optional(e.error().reason);
  };

  L1Prep other_packing = *prep.l1;
  // The circuit still fits, so the refusal is due to the packing alone.
  other_packing.table_packing.min_trace_height = 128;
  EXPECT_EQ(text(check_compact_l1_prep(other_packing, shape)),
            "Invalid proof shape: compact batch L1 prep table-packing mismatch");
  EXPECT_EQ(reason(check_compact_l1_prep(other_packing, shape)), PrepMismatch::L1TablePacking);
  EXPECT_EQ(
      text(check_compact_l1_prep(*recursed(ProverProfile::Hardened).result.new_prep->l1, shape)),
      "Invalid proof shape: compact batch L1 prep was built for a different verifier circuit/setup shape");
  // Both profiles use the same L1 packing, so the hardened preparation gets past that comparison
  // and is refused for its circuit.
  EXPECT_EQ(reason(check_compact_l1_prep(*recursed(ProverProfile::Hardened).result.new_prep->l1, shape)),
            PrepMismatch::L1CircuitShape);

  const L1BatchProof& l1 = r.result.l1_output;
  // The control: the preparation fits the proof it was made for, so the refusals below come from
  // the edits.
  EXPECT_TRUE(check_compact_l2_prep(*prep.l2, l1).has_value());
  L1BatchProof changed = l1;
  // The lanes are counted in base values: 4 lanes times extension degree 2 gives the 8 in the
  // text, against 5 times 2 = 10 in the preparation.
  changed.metadata.public_binding_lanes = 4;
  EXPECT_EQ(
      text(check_compact_l2_prep(*prep.l2, changed)),
      "Invalid proof shape: compact batch L2 prep public binding lane mismatch: prep has 10, L1 proof has 8");
  EXPECT_EQ(reason(check_compact_l2_prep(*prep.l2, changed)), PrepMismatch::L2BindingLanes);
  changed = l1;
  // One coefficient times ten lanes is again 10, so the lane check is satisfied and the comparison
  // of the metadata has to catch it.
  changed.metadata.ext_degree = 1;
  changed.metadata.public_binding_lanes = 10;  // the same product: the snapshot tells them apart
  EXPECT_EQ(
      text(check_compact_l2_prep(*prep.l2, changed)),
      "Invalid proof shape: compact batch L2 prep was built for a different L1 proof metadata/setup shape");
  EXPECT_EQ(reason(check_compact_l2_prep(*prep.l2, changed)), PrepMismatch::L2ProofMetadata);
  changed = l1;
  // An optional value that is missing counts as a difference too.
  changed.metadata.binomial_w.reset();
  EXPECT_EQ(
      text(check_compact_l2_prep(*prep.l2, changed)),
      "Invalid proof shape: compact batch L2 prep was built for a different L1 proof metadata/setup shape");
  changed = l1;
  // The setup commitment is part of what is compared, so equal sizes alone do not make a
  // preparation fit.
  changed.metadata.preprocessed_common->commitment.cap[3][2] += Goldilocks::one();
  EXPECT_FALSE(check_compact_l2_prep(*prep.l2, changed).has_value());
  // A Tip5 limb stored as v + p is the same snapshot.
  changed = l1;
  Goldilocks& limb = changed.metadata.preprocessed_common->commitment.cap[0][0];
  // v + p fits in 64 bits only for v below 2^32 - 1; a larger limb has no second form and stays as
  // it is.
  if (limb.as_canonical_u64() < (std::uint64_t{1} << 32) - 1)
    limb = Goldilocks(limb.as_canonical_u64() + Goldilocks::order);
  EXPECT_TRUE(check_compact_l2_prep(*prep.l2, changed).has_value());

  changed = l1;
  // Zero lanes would leave the L2 circuit without a statement to bind, so the build itself
  // refuses.
  changed.metadata.public_binding_lanes = 0;
  const auto empty = build_compact_l2_prep(changed, ProverProfile::Specified);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(recursion::error_message(empty.error()),
            "Invalid proof shape: compact batch L2 requires non-empty L1 public binding lanes");

  // A mismatch is told by its reason, never by its text: the recursion's other errors carry none.
  using recursion::RecursionVerificationError;
  // The second message is word for word the text of a real mismatch, yet an error made from a
  // plain shape error must still carry no reason.
  for (const std::string_view message :
       {std::string_view("compact batch L2 prove_all_tables failed: Verify(\"\")"),
        prep_mismatch_text(PrepMismatch::L1TablePacking)}) {
    const CompactRecursionError error(RecursionVerificationError::shape(std::string(message)));
    EXPECT_FALSE(error.prep_mismatch.has_value());
  }
}

// The L1 proof laid out from the L1 circuit and its preparation before it exists: the metadata,
// lookups and shape of the real L1 proof in both profiles. The L2 preparation the driver built on
// it beside the L1 proof passes the check of the real proof and has the circuit and the final
// set-up of the one built from the real proof.
TEST(CompactPrepTest, TheL1TemplateHasTheShapeOfTheL1Proof) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const Recursed& r = recursed(profile);
    const CompactBatchPrep& prep = *r.result.new_prep;
    const L1BatchProof& real = r.result.l1_output;
    // The circuit alone, without its setup; the preparation below supplies that.
    const auto circuit = build_l1_circuit(r.l0.choice, r.l0.context(), r.l0.proof.common, r.l0.fold_mode, profile);
    ASSERT_TRUE(circuit.has_value());
    // Reads the circuit and the L1 preparation and nothing of the real proof, which serves only
    // for the comparisons that follow.
    const auto shaped = l1_proof_template(circuit->circuit, *prep.l1);
    ASSERT_TRUE(shaped.has_value());
    EXPECT_EQ(shaped->metadata, real.metadata);
    // Fatal, because the loop indexes both lists by the length of one.
    ASSERT_EQ(shaped->lookups.size(), real.lookups.size());
    for (std::size_t i = 0; i < real.lookups.size(); ++i) EXPECT_EQ(shaped->lookups[i].size(), real.lookups[i].size());
    // The template is equal to the shape of the real proof, not to the proof: the opened values
    // and commitments are not known when it is made.
    EXPECT_EQ(shaped->proof, proof_shape(real.proof));
    // Guards the line above: if proof_shape() returned its argument unchanged, the comparison
    // would say nothing about shapes.
    EXPECT_NE(proof_shape(real.proof), real.proof);

    EXPECT_TRUE(check_compact_l2_prep(*prep.l2, real).has_value());
    // A second L2 preparation, this time from the finished L1 proof, to compare with the one made
    // ahead of it.
    const auto after = build_compact_l2_prep(real, profile);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(circuit_shape(prep.l2->circuit), circuit_shape(after->circuit));
    // Equal preprocessed data means that both lead to the same commitment in the verifier key.
    EXPECT_EQ(prep.l2->data->common.preprocessed, after->data->common.preprocessed);
    EXPECT_EQ(prep.l2->expected_statement_value_count, after->expected_statement_value_count);
  }
}

// A driver given an L2 preparation of another L1 proof reports it after the L1 proof, so that its
// caller can run again without it.
TEST(CompactPrepTest, ADriverGivenAnL2PreparationOfAnotherL1ProofReportsIt) {
  const Recursed& r = recursed(ProverProfile::Specified);
  // Copies the pair of pointers, so replacing prep.l2 below leaves the shared result as it was.
  CompactBatchPrep prep = *r.result.new_prep;
  L1BatchProof other_shape = r.result.l1_output;
  // One more row changes the metadata but not the lanes, so the refusal is for the metadata and
  // not for the lane count.
  other_shape.metadata.primitive_rows[2] += 1;
  auto other = build_compact_l2_prep(other_shape, ProverProfile::Specified);
  ASSERT_TRUE(other.has_value());
  prep.l2 = std::make_shared<const L2Prep>(std::move(*other));
  // The L1 preparation is still the fitting one, so the driver gets through the L1 proof and meets
  // the mismatch at L2.
  const auto result = prove_compact_batch_recursion(r.l0.choice, r.l0.context(), &prep, r.l0.fold_mode,
                                                    ProverProfile::Specified);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      recursion::error_message(result.error().error),
      "Invalid proof shape: compact batch L2 prep was built for a different L1 proof metadata/setup shape");
  // The reason travels with the error, so a caller can decide to retry without comparing texts.
  EXPECT_EQ(result.error().prep_mismatch, PrepMismatch::L2ProofMetadata);
}

TEST(CompactPrepTest, ADriverGivenAMismatchedPreparationStopsBeforeTheL1Run) {
  const Recursed& r = recursed(ProverProfile::Specified);
  CompactBatchPrep prep = *r.result.new_prep;
  L1Prep other = *prep.l1;
  // Half of the 4 lanes of the L1 packing. The L2 preparation stays valid, so the L1 one has to be
  // what is reported.
  other.table_packing.alu_lanes = 2;
  prep.l1 = std::make_shared<const L1Prep>(std::move(other));
  const auto result = prove_compact_batch_recursion(r.l0.choice, r.l0.context(), &prep, r.l0.fold_mode,
                                                    ProverProfile::Specified);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(recursion::error_message(result.error().error),
            "Invalid proof shape: compact batch L1 prep table-packing mismatch");
  // Names the L1 preparation, so a caller knows which of the two to drop.
  EXPECT_EQ(result.error().prep_mismatch, PrepMismatch::L1TablePacking);
}

// The shape stands for the circuit when a preparation is checked. It must not change with the
// stored form of a number, and must change with the structure.
TEST(CircuitShapeTest, EqualExactlyForTheSameCircuit) {
  const Recursed& r = recursed(ProverProfile::Specified);
  const auto build = [&](ProverProfile profile) {
    auto bundle =
        build_l1_circuit_bundle(r.l0.choice, r.l0.context(), r.l0.proof.common, r.l0.fold_mode, profile);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a lambda that returns a circuit.
    EXPECT_TRUE(bundle.has_value());
    return std::move(bundle->circuit);
  };
  circuit::Circuit c = build(ProverProfile::Specified);
  const CircuitShape shape = circuit_shape(c);
  // A second build from the same inputs, so equality does not rest on comparing an object with
  // itself.
  EXPECT_EQ(circuit_shape(build(ProverProfile::Specified)), shape);
  EXPECT_NE(circuit_shape(build(ProverProfile::Hardened)), shape);

  // A constant stored as v + p is the same constant; a changed operand is another circuit.
  for (circuit::Op& op : c.ops) {
    // The bound of 1000 picks a constant for which v + p fits in 64 bits; the first one found is
    // enough.
    if (auto* k = std::get_if<circuit::ConstOp>(&op); k != nullptr && k->value.c0.as_canonical_u64() < 1000) {
      k->value.c0 = Goldilocks(k->value.c0.as_canonical_u64() + Goldilocks::order);
      break;
    }
  }
  EXPECT_EQ(circuit_shape(c), shape);
  for (circuit::Op& op : c.ops) {
    if (auto* a = std::get_if<circuit::AluOp>(&op); a != nullptr && a->kind == circuit::AluOpKind::MulAdd) {
      const auto saved = a->c;
      // Drops the optional third operand of one MulAdd; that single change must be enough to give
      // another shape.
      a->c.reset();
      EXPECT_NE(circuit_shape(c), shape);
      // Puts the operand back, so that the alias case below starts from the unchanged circuit,
      // which the next comparison confirms.
      a->c = saved;
      break;
    }
  }
  EXPECT_EQ(circuit_shape(c), shape);
  // Setting the alias table to a default value, with the operations untouched, must already count
  // as another circuit.
  c.witness_aliases.emplace();
  EXPECT_NE(circuit_shape(c), shape);
}

// Siblings and operation ids are matched by position, so the two lists must have equal length and
// order. The test breaks the list of ids in one way at a time and expects the text for that
// failure.
TEST(SiblingDataTest, AttachedInOrderWithTheirFailures) {
  const Recursed& r = recursed(ProverProfile::Specified);
  auto bundle = build_l1_circuit_bundle(r.l0.choice, r.l0.context(), r.l0.proof.common, r.l0.fold_mode,
                                        ProverProfile::Specified);
  ASSERT_TRUE(bundle.has_value());
  const recursion::PathOpIds& ids = bundle->path_ops;
  const auto attach = [&](const recursion::PathOpIds& ops) {
    // A new runner for each call: private data set in an earlier attempt would otherwise make its
    // operations count as already served.
    circuit::CircuitRunner runner(bundle->circuit);
    const auto ok = attach_sibling_data(runner, r.l0.proof.proof, ops);
    return ok ? std::string("ok") : recursion::error_message(ok.error());
  };
  EXPECT_EQ(attach(ids), "ok");
  // One id short, so the last sibling of the proof has nowhere to go.
  recursion::PathOpIds fewer(ids.begin(), ids.end() - 1);
  EXPECT_EQ(attach(fewer), "Invalid proof shape: More siblings in proof than op_ids provided");
  recursion::PathOpIds more = ids;
  // Repeats the last id; the proof runs out of siblings first, so the surplus is what is reported.
  more.push_back(ids.back());
  EXPECT_EQ(attach(more), "Invalid proof shape: Fewer siblings in proof than op_ids provided");
  recursion::PathOpIds refused = ids;
  // An id that names no operation of the circuit. As the first entry it belongs to an input batch,
  // which decides the text.
  refused[0] = circuit::NonPrimitiveOpId(0xffffffffu);
  EXPECT_EQ(attach(refused), "Invalid proof shape: Failed to set private data for input batch MMCS");
  // The first commit-phase sibling of query 0 comes after all its input siblings.
  std::size_t input_siblings = 0;
  for (const auto& batch : r.l0.proof.proof.opening_proof.query_proofs[0].input_proof)
    input_siblings += batch.opening_proof.size();
  refused = ids;
  // Ids count from 0, so with 30 input siblings in query 0 they take 0 to 29, and index 30 is the
  // first of the commit phase. It is pointed at an operation that already has its data.
  refused[input_siblings] = ids[0];  // already given data
  EXPECT_EQ(attach(refused), "Invalid proof shape: Failed to set private data for commit-phase MMCS");
}

// The same L0 proof recursed again on one worker, building both preparations anew: the certificate
// bytes equal those of the first run on all workers (a second run, and another worker count). One
// worker makes the recursion take about half a minute, hence a suite of its own; it runs among the
// whole proofs, on their recursions.
TEST(RecursionDeterminismSlow, CertificateBytesAreTheSameOnOneWorkerAndOnAll) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const Recursed& r = recursed(profile);
    ASSERT_FALSE(r.certificate_bytes.empty());
    // Lasts until the end of this pass of the loop. It is set after the reference result has been
    // fetched, so the limit applies to the second run and not to the first.
    platform::ScopedParallelismLimit one_worker(1);
    // The null preparation makes the driver build both again, so their construction is compared
    // along with the proofs.
    auto again = prove_compact_batch_recursion(r.l0.choice, r.l0.context(), nullptr, r.l0.fold_mode, profile);
    ASSERT_TRUE(again.has_value()) << recursion::debug_string(again.error().error);
    // Compared inside EXPECT_TRUE, so a failure does not print two whole certificates.
    EXPECT_TRUE(encode_compact_certificate(again->certificate) == r.certificate_bytes);
    // The verifier key must not depend on the worker count either; otherwise two machines would
    // refuse each other's certificates.
    EXPECT_EQ(again->verifier_context.verifier_key_digest, r.result.verifier_context.verifier_key_digest);
  }
}

}  // namespace
}  // namespace gq::recursion_driver
