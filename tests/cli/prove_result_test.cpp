// The result document: both layouts by known answers, and every check of check_prove_result in
// its order.
#include "cli/prove_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "cli/dispatch.h"

namespace gq::cli {
namespace {

// Eighty characters, with letters in it so that a change of case alters the text. The mismatch
// case uses eighty 'b's, so it differs in content and not in length.
const std::string pinned_digest = std::string(70, 'a') + "0123456789";

// Agrees with request() and with the three-byte artifact built in the loop below, so a case fails
// only through what its edit changes.
ProveResult result() {
  ProveResult r;
  r.prover_revision = prover_revision_text;
  // The quotes inside the id make both layouts show their escaping: each must come out as \" in
  // the JSON.
  r.job_id = "job \"7\"";
  // Sixty-four characters ending in mixed case. One case turns the final 'f' into 'F' and expects
  // a refusal, so this hash is compared exactly, unlike the pinned digest, which may differ in
  // case.
  r.jackpot_hash = std::string(60, '0') + "00Ff";
  r.verifier_key_digest = pinned_digest;
  r.raw_jam_bytes = 3;
  r.elapsed_ms = 1234;
  r.peak_rss_kib = 99;
  r.locally_verified = true;
  return r;
}

// Pins no verifier digest; the cases that need a pin set it in their edit. The unedited pair must
// still pass.
ProveRequest request() {
  ProveRequest q;
  q.job_id = "job \"7\"";
  q.jackpot_hash = std::string(60, '0') + "00Ff";
  return q;
}

TEST(ProveResult, LayoutsHaveTheirMembersInOrder) {
  const std::string rev = prover_revision_text;
  ProveResult r = result();
  EXPECT_EQ(r.serialize(), "{\"schema\":1,\"prover_revision\":\"" + rev +
                               "\",\"job_id\":\"job \\\"7\\\"\",\"jackpot_hash\":\"" + r.jackpot_hash +
                               "\",\"verifier_key_digest\":\"" + pinned_digest +
                               "\",\"raw_jam_bytes\":3,\"elapsed_ms\":1234,\"peak_rss_kib\":99,"
                               "\"locally_verified\":true}");
  // Two-space indentation, one space after each colon and no newline after the closing brace.
  EXPECT_EQ(r.serialize_pretty(), "{\n  \"schema\": 1,\n  \"prover_revision\": \"" + rev +
                                      "\",\n  \"job_id\": \"job \\\"7\\\"\",\n  \"jackpot_hash\": \"" +
                                      r.jackpot_hash + "\",\n  \"verifier_key_digest\": \"" + pinned_digest +
                                      "\",\n  \"raw_jam_bytes\": 3,\n  \"elapsed_ms\": 1234,\n  \"peak_rss_kib\": "
                                      "99,\n  \"locally_verified\": true\n}");
  // Milliseconds beyond 64 bits are written in full.
  r.elapsed_ms = static_cast<unsigned __int128>(1) << 64;
  r.locally_verified = false;
  // 2^64 is one more than a 64-bit counter can hold and would wrap to 0 there. The comma in the
  // searched text makes sure no digits follow.
  EXPECT_NE(r.serialize().find("\"elapsed_ms\":18446744073709551616,"), std::string::npos);
  EXPECT_TRUE(r.serialize().ends_with("\"locally_verified\":false}"));
}

// A case with two faults shows which check comes first: an unverified result with four bytes
// against a stated three must report the verification, not the length. The 4 MiB limit is
// inclusive: 4,194,304 bytes pass and one more is refused. An empty artifact is refused even
// though its stated length of 0 matches.
TEST(ProveResult, ChecksRunInTheirOrder) {
  using Edit = std::function<void(ProveRequest&, ProveResult&, std::vector<std::uint8_t>&)>;
  struct Case {
    const char* name;
    Edit edit;
    // No value means that the check must accept the edited inputs.
    std::optional<std::string> error;
  } const cases[] = {
      {"consistent", [](auto&, auto&, auto&) {}, std::nullopt},
      {"schema 2", [](auto&, auto& r, auto&) { r.schema = 2; }, "prover result revision mismatch"},
      {"another revision", [](auto&, auto& r, auto&) { r.prover_revision[0] ^= 1; }, "prover result revision mismatch"},
      {"job id", [](auto&, auto& r, auto&) { r.job_id += "x"; }, "prover returned a different winning attempt"},
      {"jackpot hash in other case", [](auto&, auto& r, auto&) { r.jackpot_hash.back() = 'F'; },
       "prover returned a different winning attempt"},
      {"not verified, wrong length", [](auto&, auto& r, auto& a) { r.locally_verified = false, a.push_back(0); },
       "prover did not verify artifact"},
      {"empty artifact", [](auto&, auto& r, auto& a) { a.clear(), r.raw_jam_bytes = 0; }, "invalid artifact length"},
      {"raw_jam_bytes one off", [](auto&, auto& r, auto&) { r.raw_jam_bytes = 4; }, "invalid artifact length"},
      {"4 MiB", [](auto&, auto& r, auto& a) { a.resize(4'194'304), r.raw_jam_bytes = a.size(); }, std::nullopt},
      {"4 MiB and one", [](auto&, auto& r, auto& a) { a.resize(4'194'305), r.raw_jam_bytes = a.size(); },
       "invalid artifact length"},
      {"no digest anywhere", [](auto&, auto& r, auto&) { r.verifier_key_digest.clear(); }, "missing verifier digest"},
      {"pinned digest in upper case",
       [](auto& q, auto&, auto&) { q.merge.verifier_key_digest = std::string(70, 'A') + "0123456789"; }, std::nullopt},
      {"pinned digest of another length",
       [](auto& q, auto&, auto&) { q.merge.verifier_key_digest = pinned_digest + "00"; },
       "verifier setup digest mismatch"},
      {"pinned digest differs", [](auto& q, auto&, auto&) { q.merge.verifier_key_digest = std::string(80, 'b'); },
       "verifier setup digest mismatch"},
      {"both empty", [](auto& q, auto& r, auto&) { q.merge.verifier_key_digest = "", r.verifier_key_digest.clear(); },
       "missing verifier digest"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Built afresh for each case, so one edit cannot carry over into the next.
    ProveRequest q = request();
    ProveResult r = result();
    std::vector<std::uint8_t> artifact(3, 1);
    k.edit(q, r, artifact);
    const auto checked = check_prove_result(q, r, artifact);
    if (k.error) {
      // Must stop here on an unexpected success, since reading error() from a result that holds a
      // value is undefined.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().line(), *k.error);
    } else {
      EXPECT_TRUE(checked.has_value()) << checked.error().line();
    }
  }
}

}  // namespace
}  // namespace gq::cli
