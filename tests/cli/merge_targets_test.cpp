// The merge part's target rules: which target the domain designates, the work factor's bounds,
// the byte order of targets and the exact product of the jackpot domain.
#include <gtest/gtest.h>

#include <optional>

#include "cli/merge_targets.h"

namespace gq::cli {
namespace {

// Builds 32 bytes as 64 hex digits, all zero except byte at, which becomes low. Byte 0 is the
// least significant, so le_hex(6) is the number 6, while le_hex(0x80, 31) sets the top bit and is
// 2^255. at must stay below 32, or the writes run past the string.
std::string le_hex(std::uint8_t low, std::size_t at = 0) {
  std::string s(64, '0');
  static constexpr char d[] = "0123456789abcdef";
  s[2 * at] = d[low >> 4];
  s[2 * at + 1] = d[low & 15];
  return s;
}

MergeJob merge(TargetDomain domain, std::string aux_target, std::optional<std::string> consensus = std::nullopt) {
  MergeJob m;
  m.aux_target_domain = domain;
  m.aux_target = std::move(aux_target);
  m.consensus_target = std::move(consensus);
  return m;
}

// The consensus domain reads aux_target alone, so a consensus_target that is not even hex does not
// matter. The jackpot domain takes its target from consensus_target, which must be present and
// well formed; a zero aux_target passes here and is caught by the product check instead.
TEST(MergeTargets, TargetDomainTable) {
  EXPECT_TRUE(check_target_domain(merge(TargetDomain::Consensus, le_hex(1))));
  EXPECT_TRUE(check_target_domain(merge(TargetDomain::Consensus, le_hex(1), "not hex")));
  EXPECT_EQ(check_target_domain(merge(TargetDomain::Jackpot, le_hex(1))).error().line(),
            "jackpot-domain aux_target also requires consensus_target");
  EXPECT_EQ(check_target_domain(merge(TargetDomain::Consensus, le_hex(0))).error().line(), "zero auxiliary target");
  EXPECT_TRUE(check_target_domain(merge(TargetDomain::Jackpot, le_hex(0), le_hex(1))));
  EXPECT_EQ(check_target_domain(merge(TargetDomain::Jackpot, le_hex(1), "12")).error().line(),
            "expected 32 bytes of hex");
  // aux_target is zero here, so the 7 in byte 3 can only have come from consensus_target.
  auto t = check_target_domain(merge(TargetDomain::Jackpot, le_hex(0), le_hex(7, 3)));
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[3], 7);
}

TEST(MergeTargets, WorkTargetTable) {
  // The work factor is rows * cols * dim, with dim first rounded down to a multiple of rank: 100
  // at rank 32 counts as 96, and 16 at rank 32 as 0, which is refused. A zero rank is reported
  // before the unreadable target "x" is.
  struct Case {
    const char* name;
    MergeJob m;
    std::uint32_t rows, cols;
    std::uint64_t dim;
    std::uint32_t rank;
    const char* error;  // nullptr: passes
  } cases[] = {
      {"rank 0 before any target", merge(TargetDomain::Jackpot, "x"), 1, 1, 64, 0, "zero QUOR rank"},
      {"rank above the dimension", merge(TargetDomain::Consensus, le_hex(1)), 2, 3, 16, 32, "zero QUOR work factor"},
      {"work factor overflow", merge(TargetDomain::Consensus, le_hex(1)), 4294967295u, 4294967295u, 2, 1,
       "QUOR work factor overflow"},
      {"consensus passes", merge(TargetDomain::Consensus, le_hex(1)), 1, 2, 100, 32, nullptr},
      {"jackpot product 6 little-endian", merge(TargetDomain::Jackpot, le_hex(6), le_hex(1)), 1, 6, 1, 1, nullptr},
      {"jackpot product 6 big-endian", merge(TargetDomain::Jackpot, le_hex(6, 31), le_hex(1)), 1, 6, 1, 1,
       "aux_target does not match consensus_target times this GPU's work factor"},
      {"jackpot zero aux target", merge(TargetDomain::Jackpot, le_hex(0), le_hex(1)), 1, 6, 1, 1,
       "aux_target does not match consensus_target times this GPU's work factor"},
      {"2^255 times 2", merge(TargetDomain::Consensus, le_hex(0x80, 31)), 1, 2, 1, 1,
       "QUOR effective target overflows 256 bits"},
      {"2^255 times 1", merge(TargetDomain::Consensus, le_hex(0x80, 31)), 1, 1, 1, 1, nullptr},
      {"common dimension rounded down", merge(TargetDomain::Jackpot, le_hex(96), le_hex(1)), 1, 1, 100, 32, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_aux_work_target(c.m, c.rows, c.cols, c.dim, c.rank);
    // In the else branch gtest evaluates the streamed message only on failure, so error() is not
    // called on a passing result.
    if (c.error) EXPECT_EQ(r.error().line(), c.error);
    else EXPECT_TRUE(r) << r.error().line();
  }
}

}  // namespace
}  // namespace gq::cli
