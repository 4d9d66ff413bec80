// The checks `prove` makes of its own artifact that an honest proof never trips: each reached
// through the function that reports it, with a crafted command noun or a crafted verdict of the
// matrix-free verifier, so that a check that stopped firing is seen without a proof.
#include <gtest/gtest.h>

#include "cli/pow_command.h"
#include "cli/prove_pipeline.h"
#include "cli/prove_result.h"
#include "noun/atom.h"

namespace gq::cli {
namespace {

using Verdict = std::expected<bridge::ConsensusVerdict, certificate::CertificateError>;

aipow::Bytes32 filled(std::uint8_t v) {
  aipow::Bytes32 b;
  b.fill(v);
  return b;
}

// These constants form the one honest input set that the fakes below compare against. The fill
// bytes differ, so a candidate and a target passed in swapped places would not match.
const aipow::Bytes32 block_commitment = filled(0x42);
const aipow::Bytes32 target = filled(0x7f);
const aipow::Bytes32 jackpot = filled(0x5a);
// Must not be empty, since a tampered copy flips its first byte. Forty bytes match the 80 hex
// digits in which result.json prints a verifier key digest.
const std::vector<std::uint8_t> digest(40, 0x11);

// Only the jackpot hash is set and the rest of the statement keeps its defaults, so these tests
// can tell two dense verdicts apart by that field alone.
Verdict dense(const aipow::Bytes32& jackpot_hash) {
  bridge::DenseVerdict v;
  v.statement.ticket.jackpot_hash = jackpot_hash;
  return v;
}

// The word carried in the error comes back at the end of the message expected for a refusal of the
// honest inputs, so the two strings must change together.
Verdict refused() {
  return std::unexpected(certificate::CertificateError{certificate::CertificateError::Shape{"refused"}});
}

// The digest is held as an owned vector because std::span has no equality operator, and the
// predicates compare whole digests.
struct Inputs {
  aipow::Bytes32 candidate;
  aipow::Bytes32 target;
  std::vector<std::uint8_t> digest;
};

// A verifier that accepts the honest inputs with the honest jackpot, and also whatever `also` accepts.
ConsensusCheck accepting(std::function<bool(const Inputs&)> also) {
  // The predicate is captured by copy because the returned closure outlives the parameter; a
  // reference would dangle by the time the check runs.
  return
      [also](const aipow::Bytes32& c, const aipow::Bytes32& t, std::span<const std::uint8_t> d) -> Verdict {
        const Inputs in{c, t, {d.begin(), d.end()}};
        // The honest triple is accepted whatever the predicate says, so a run gets past the first
        // verification and reaches the tampered inputs.
        if ((c == block_commitment && t == target && in.digest == digest) || also(in)) return dense(jackpot);
        return refused();
      };
}

// A command noun [%command %pow artifact] whose artifact is one atom of `bytes` bytes 0xff.
noun::NounSlab command_with_atom_of(std::size_t bytes) {
  noun::NounSlab s;
  // The top byte must not be zero: an atom is a number, so leading zero bytes would not count
  // towards its length and the artifact would be shorter than asked.
  const std::vector<std::uint8_t> value(bytes, 0xff);
  const noun::Noun artifact = noun::atom_from_le_bytes(s, value);
  s.set_root(
      noun::create_tuple(s, {noun::atom_from_text(s, "command"), noun::atom_from_text(s, "pow"), artifact}));
  return s;
}

std::expected<void, platform::Error> verdicts(const ConsensusCheck& consensus, bool negative_checks) {
  return check_consensus_verdicts(consensus, block_commitment, target, digest, jackpot, negative_checks);
}

TEST(ProveChecks, EachSelfCheckReportsItsMessage) {
  const auto never = [](const Inputs&) { return false; };
  // An empty error stands for success. The run is stored as a function so that each case executes
  // inside the loop, under its own trace name.
  struct Case {
    const char* name;
    std::function<std::expected<void, platform::Error>()> run;
    std::string error;
  } const cases[] = {
      {"a jammed artifact above 4 MiB",
       []() -> std::expected<void, platform::Error> {
         // The atom's bytes alone fill the limit, so whatever the jam encoding adds for tags and
         // lengths takes the result over it.
         auto jammed = jam_pow_command(command_with_atom_of(max_artifact_bytes));
         if (!jammed) return std::unexpected(jammed.error());
         return {};
       },
       "artifact exceeds 4 MiB"},
      {"an MoE verdict",
       [] { return verdicts([](auto&&...) -> Verdict { return bridge::MoeVerdict{}; }, false); },
       "dense artifact decoded as MoE"},
      {"a dense verdict with another jackpot",
       [] { return verdicts([](auto&&...) { return dense(filled(0x5b)); }, false); },
       "matrix-free consensus verifier returned a different jackpot"},
      {"a verifier that accepts another candidate",
       [] {
         return verdicts(accepting([](const Inputs& in) {
                           aipow::Bytes32 wrong = block_commitment;
                           // The first byte goes from 0x42 to 0x43. The fake accepts exactly this
                           // candidate, so tampering in any other way would be refused and the
                           // case would fail.
                           wrong[0] ^= 1;
                           return in.candidate == wrong && in.target == target && in.digest == digest;
                         }),
                         true);
       },
       "wrong QUOR commitment unexpectedly verified"},
      {"a verifier that accepts a zero target",
       [] {
         return verdicts(accepting([](const Inputs& in) {
                           // Target and only target departs from the honest set, so the message
                           // can be traced to this one check.
                           return in.candidate == block_commitment && in.target == aipow::Bytes32{} &&
                                  in.digest == digest;
                         }),
                         true);
       },
       "unmet target unexpectedly verified"},
      {"a verifier that accepts another digest",
       [] {
         return verdicts(accepting([](const Inputs& in) {
                           std::vector<std::uint8_t> wrong = digest;
                           // The first byte goes from 0x11 to 0x10; as with the candidate, the
                           // flip has to equal the one the check makes.
                           wrong[0] ^= 1;
                           return in.candidate == block_commitment && in.target == target &&
                                  in.digest == wrong;
                         }),
                         true);
       },
       "untrusted verifier setup unexpectedly verified"},
      {"a refusal of the honest inputs", [] { return verdicts([](auto&&...) { return refused(); }, true); },
       "recursive certificate noun has invalid shape: refused"},
      // Without the switch nothing tampered is tried, so even a verifier that accepts all passes.
      {"negative checks off", [] { return verdicts([](auto&&...) { return dense(jackpot); }, false); }, ""},
      {"an honest verifier with negative checks", [never] { return verdicts(accepting(never), true); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.run();
    // Success maps to the empty string, so a check that stopped firing shows as an empty text
    // against the expected message.
    EXPECT_EQ(r ? std::string() : r.error().line(), c.error);
  }
}

TEST(ProveChecks, ProgressLinesFollowThePassedChecks) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(verdicts(accepting([](const Inputs&) { return false; }), true));
  // Comparing the whole capture fixes the order of the two lines and rules out any other output.
  // The progress pattern in prove_flow_test.cpp ends with the same lines.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "matrix-free consensus verification passed\n"
            "negative checks passed: wrong candidate, zero target, wrong verifier setup\n");
}

TEST(ProveChecks, AnArtifactOfAtMost4MiBIsJammed) {
  // Sixteen bytes below the limit leave room for the encoding's overhead, the counterpart of the
  // oversized case above.
  const auto jammed = jam_pow_command(command_with_atom_of(max_artifact_bytes - 16));
  ASSERT_TRUE(jammed.has_value()) << jammed.error().line();
  EXPECT_LE(jammed->size(), max_artifact_bytes);
  // The lower bound shows that the whole atom reached the output: the result must be larger than
  // the artifact's own bytes, by 1 to 16 bytes given the bound before it.
  EXPECT_GT(jammed->size(), max_artifact_bytes - 16);
}

}  // namespace
}  // namespace gq::cli
