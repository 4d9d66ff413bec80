// The bridge's error texts: display messages that nest by concatenation, and the structural
// renderings with exact variant and field names.
#include <gtest/gtest.h>

#include "bridge_error/zk_prove_error.h"
#include "platform/error.h"

namespace gq::bridge_error {
namespace {

using K = ZkProveErrorKind;

// The expected texts are written out in full, not built from the inner errors, so a changed
// prefix, variant name or field name in a nested layer fails here even when the outer layer is
// untouched.
TEST(ZkProveError, DisplayAndDebugTable) {
  // Two layers each add the same prefix, so "stark verification failed: " is expected twice in the
  // display text. Quotes in the payload pass through the display text as they are, while the debug
  // form escapes them.
  PowVerifyError stark_pow{PowVerifyError::Kind::Stark,
                           CompositeVerifyError{CompositeVerifyError::Stark{"bad \"opening\""}}};
  // One layer deeper, down to a program shape error. The first number is the expected width and
  // the second the actual one, so {22, 21} must read "expected 22, got 21".
  PowVerifyError program_pow{
      PowVerifyError::Kind::Stark,
      CompositeVerifyError{CompositeVerifyError::InvalidProgram{ProgramShapeError{ProgramShapeError::WidthMismatch{22, 21}}}}};
  // The two differ only in noise_rank, 128 in a and 64 in b, so a rendering that swapped the
  // context and the supplied parameters would fail the params_mismatch row.
  const aipow::MatmulParams a{128, 8192, 256, 128, 8, 1, 0}, b{128, 8192, 256, 64, 8, 1, 0};
  // The debug text is itself a C++ literal, so a quote the debug form escapes once appears here
  // with two levels of escaping, as in the "bad \"opening\"" and RecursiveCertificate rows.
  struct Case {
    ZkProveError e;
    std::string display;
    std::string debug;
  } cases[] = {
      {ZkProveError::with_text(K::CommitmentMismatch, "HASH_A != h_a_chunk"), "SNARK PI != BlockContext: HASH_A != h_a_chunk",
       "CommitmentMismatch(\"HASH_A != h_a_chunk\")"},
      {ZkProveError::from_pow(stark_pow), "pow verify: stark verification failed: stark verification failed: bad \"opening\"",
       "Pow(Stark(Stark(\"bad \\\"opening\\\"\")))"},
      {ZkProveError::from_pow(program_pow),
       "pow verify: stark verification failed: invalid verifier program: program width mismatch (expected 22, got 21)",
       "Pow(Stark(InvalidProgram(WidthMismatch { expected: 22, actual: 21 })))"},
      {ZkProveError::from_pow(PowVerifyError{}), "pow verify: HASH_JACKPOT does not clear the difficulty target",
       "Pow(DifficultyNotMet)"},
      {ZkProveError::of(K::FoundAboveTarget), "ZK HASH_JACKPOT above target", "FoundAboveTarget"},
      {ZkProveError::with_text(K::PublicInputMismatch, "ticket.aux"), "ZK public input mismatch: ticket.aux",
       "PublicInputMismatch(\"ticket.aux\")"},
      {ZkProveError::of(K::TraceHeightMismatch, 8192, 16384), "trace height mismatch: expected 8192, got 16384",
       "TraceHeightMismatch { expected: 8192, actual: 16384 }"},
      {ZkProveError::params_mismatch(a, b),
       "BlockContext params MatmulParams { m: 128, k: 8192, n: 256, noise_rank: 128, tile: 8, spot_checks: 1, "
       "difficulty_bits: 0 } do not match supplied params MatmulParams { m: 128, k: 8192, n: 256, noise_rank: 64, "
       "tile: 8, spot_checks: 1, difficulty_bits: 0 }",
       "ParamsMismatch { context: MatmulParams { m: 128, k: 8192, n: 256, noise_rank: 128, tile: 8, spot_checks: 1, "
       "difficulty_bits: 0 }, supplied: MatmulParams { m: 128, k: 8192, n: 256, noise_rank: 64, tile: 8, "
       "spot_checks: 1, difficulty_bits: 0 } }"},
      {ZkProveError::of(K::ContextAttemptMismatch), "BlockContext attempt nonce does not match supplied nonce",
       "ContextAttemptMismatch"},
      {ZkProveError::invalid_params(aipow::ParamsError::ZeroSpotChecks), "invalid params: spot_checks must be > 0",
       "InvalidParams(ZeroSpotChecks)"},
      {ZkProveError::of(K::FoundIdxOutOfRange, 9, 4), "found_idx (9) >= num_tiles (4)",
       "FoundIdxOutOfRange { found_idx: 9, num_tiles: 4 }"},
      {ZkProveError::of(K::FoundIdxMismatch, 1, 2), "found_idx mismatch: expected 1, got 2",
       "FoundIdxMismatch { expected: 1, actual: 2 }"},
      {ZkProveError::of(K::FullMatmulProofUnavailable, 16),
       "recursive certificate proves one selected tile, not a full 16-tile matmul",
       "FullMatmulProofUnavailable { num_tiles: 16 }"},
      {ZkProveError::zk_params_invalid("noise_rank must divide k"),
       "ai-pow-zk canonical_program rejected params: noise_rank must divide k", "ZkParamsInvalid(\"noise_rank must divide k\")"},
      {ZkProveError::with_text(K::RecursiveCertificate, "InvalidProofShape(\"x\")"),
       "recursive certificate generation failed: InvalidProofShape(\"x\")",
       "RecursiveCertificate(\"InvalidProofShape(\\\"x\\\")\")"},
      {ZkProveError::merge_statement(aipow::AiPowError::of(aipow::AiPowErrorKind::QuorvantaTargetNotMet)),
       "Glisk merge statement: Glisk jackpot hash does not satisfy Quorvanta target",
       "GliskMergeStatement(QuorvantaTargetNotMet)"},
      {ZkProveError::of(K::GliskMergeUnsupportedTileShape),
       "Glisk merge ticket shape is outside the current recursive parameter envelope", "GliskMergeUnsupportedTileShape"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_message(c.e), c.display);
    EXPECT_EQ(debug_string(c.e), c.debug);
    // Conversion to the platform's error must keep the display text as its line, with nothing
    // added before or after it.
    EXPECT_EQ(platform::Error::from(c.e).line(), c.display);
  }
  // The table reaches program shape errors only through a wrapped width mismatch, so this variant
  // is rendered on its own. 12 is not a power of two, and both forms repeat the number.
  const ProgramShapeError height{ProgramShapeError::HeightNotPowerOfTwo{12}};
  EXPECT_EQ(aipow_zk::error_message(height), "program height must be a non-zero power of two, got 12");
  EXPECT_EQ(debug_string(height), "HeightNotPowerOfTwo { height: 12 }");
}

// A recursion failure becomes RecursiveCertificate holding the recursion error's one-line debug
// form: the variant name, then the payload's debug form in parentheses.
TEST(ZkProveError, RecursionErrorsBecomeRecursiveCertificate) {
  using RVE = recursion::RecursionVerificationError;
  // The display text is enough here because it embeds the debug form, which is why quotes come out
  // escaped even in the display. RandomizationError has no payload and so gets no parentheses. The
  // circuit builder row takes its inner text from circuit::debug_string, so a rewording there does
  // not break this test.
  const struct {
    RVE error;
    std::string display;
  } cases[] = {
      {RVE::shape("compact batch L1 prep table-packing mismatch"),
       "recursive certificate generation failed: InvalidProofShape(\"compact batch L1 prep table-packing mismatch\")"},
      {RVE::shape("a \"quoted\" text"), "recursive certificate generation failed: InvalidProofShape(\"a \\\"quoted\\\" text\")"},
      {RVE{RVE::RandomizationError{}}, "recursive certificate generation failed: RandomizationError"},
      {RVE::builder(circuit::CircuitBuilderError::missing_output()),
       "recursive certificate generation failed: CircuitBuilder(" +
           circuit::debug_string(circuit::CircuitBuilderError::missing_output()) + ")"},
  };
  for (const auto& c : cases) {
    const ZkProveError e = ZkProveError::from_recursion_error(c.error);
    // The kind is compared as well as the text, so a conversion that gave the right words under
    // another kind would fail.
    EXPECT_EQ(e.kind, K::RecursiveCertificate);
    EXPECT_EQ(error_message(e), c.display);
  }
}

}  // namespace
}  // namespace gq::bridge_error
