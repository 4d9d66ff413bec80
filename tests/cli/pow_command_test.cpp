// The command noun as the front end unwraps it, and the packaging failure as the error line shows
// it.
#include "cli/pow_command.h"

#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "noun/atom.h"
#include "noun/cue.h"
#include "noun/noun_equal.h"

namespace gq::cli {
namespace {

using noun::Noun;
using noun::NounSlab;

// The builder gets the same slab that will hold the root, so the cells and atoms it makes belong
// to the slab that is returned with them.
NounSlab slab_with(const std::function<Noun(NounSlab&)>& root) {
  NounSlab s;
  s.set_root(root(s));
  return s;
}

TEST(PowCommand, TheArtifactIsJammedOnItsOwn) {
  // Only the artifact is jammed, not the wrapper around it.
  const NounSlab command = slab_with([](NounSlab& s) {
    // The tuple nests to the right, so the command is [command [pow artifact]] and the artifact is
    // the tail of the tail.
    const Noun artifact = noun::create_tuple(s, {noun::atom_from_text(s, "ai-pow"), Noun(3), Noun(4)});
    return noun::create_tuple(s, {noun::atom_from_text(s, "command"), noun::atom_from_text(s, "pow"), artifact});
  });
  const auto jammed = jam_pow_command(command);
  ASSERT_TRUE(jammed.has_value()) << jammed.error().line();
  // Cue reverses jam. Comparing the decoded noun with a separately built artifact checks
  // structure, and a wrapper left around it would show up as a different noun.
  const auto cued = noun::cue_with_limits(*jammed, noun::CueLimits{});
  ASSERT_TRUE(cued.has_value());
  const NounSlab expected =
      slab_with([](NounSlab& s) { return noun::create_tuple(s, {noun::atom_from_text(s, "ai-pow"), Noun(3), Noun(4)}); });
  EXPECT_TRUE(noun::noun_equal(cued->root(), expected.root(), noun::NounSpace{}));
}

TEST(PowCommand, OtherWrappersAreRefused) {
  // The rows follow the order of the checks: the root must be a cell, its head the atom "command",
  // its tail a cell, and that cell's head the atom "pow". "commands" shows that a tag must match
  // in full and not just by prefix. A cell in the tag's place gives the wrapper error, not a
  // NotCell one.
  struct Case {
    const char* name;
    std::function<Noun(NounSlab&)> root;
    std::string error;
  } const cases[] = {
      {"an atom", [](NounSlab&) { return Noun(5); }, "command: NotCell"},
      {"another head", [](NounSlab& s) { return noun::create_tuple(s, {noun::atom_from_text(s, "commands"), Noun(1), Noun(2)}); },
       "invalid command wrapper"},
      {"a cell as the head", [](NounSlab& s) { return noun::make_cell(s, noun::make_cell(s, Noun(0), Noun(0)), Noun(1)); },
       "invalid command wrapper"},
      {"a tail atom", [](NounSlab& s) { return noun::make_cell(s, noun::atom_from_text(s, "command"), Noun(7)); },
       "pow: NotCell"},
      {"another tag", [](NounSlab& s) { return noun::create_tuple(s, {noun::atom_from_text(s, "command"), noun::atom_from_text(s, "poe"), Noun(2)}); },
       "invalid pow wrapper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = jam_pow_command(slab_with(c.root));
    // ASSERT, because error() below is meaningful only on a failed result.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().line(), c.error);
  }
}

// The certificate error's text appears once in the artifact message and once more as its cause,
// and the exact line pins that repetition.
TEST(PowCommand, PackagingFailuresCarryTheCertificateErrorTwice) {
  using E = certificate::CertificateError;
  const E mismatch{E::GliskMergePublicInputMismatch{"ticket.work"}};
  const auto e = glisk_merge_artifact_error(mismatch);
  EXPECT_EQ(error_line(e),
            "GSK/QUOR prover: Glisk merge AI-PoW artifact: Glisk merge recursive certificate public input mismatch: "
            "ticket.work: Glisk merge recursive certificate public input mismatch: ticket.work");
  EXPECT_EQ(glisk_merge_artifact_debug(mismatch), "GliskMergeArtifact(GliskMergePublicInputMismatch(\"ticket.work\"))");
  // A certificate error with a source of its own shows it after itself.
  const E statement{E::GliskMergeStatement{aipow::AiPowError::from_params(aipow::ParamsError::ZeroTile)}};
  // The nesting is three deep: the certificate error holds an AiPowError, which in turn holds
  // ParamsError::ZeroTile. Each level adds one cause, from the outermost to the innermost.
  const auto chain = glisk_merge_artifact_error(statement);
  ASSERT_EQ(chain.causes().size(), 3u);
  EXPECT_EQ(chain.causes()[0], certificate::error_message(statement));
  EXPECT_EQ(chain.causes()[1], aipow::error_message(aipow::AiPowError::from_params(aipow::ParamsError::ZeroTile)));
  EXPECT_EQ(chain.causes()[2], aipow::error_message(aipow::ParamsError::ZeroTile));
}

}  // namespace
}  // namespace gq::cli
