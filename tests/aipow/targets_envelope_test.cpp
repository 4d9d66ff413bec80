// 256-bit targets and the work factor; the parameter envelope, the shape estimate and the trace
// height rule; and the display texts of the error vocabulary.
#include <gtest/gtest.h>

#include <optional>

#include "aipow/envelope.h"
#include "aipow/targets.h"

namespace gq::aipow {
namespace {

using K = AiPowErrorKind;

// Byte 0 is the least significant byte of a U256 and byte 31 the most significant, so {1, 0x80}
// means 0x8000 = 32768. Positions that are not listed stay zero.
U256 le(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
  U256 t{};
  for (auto [i, v] : bytes) t[i] = v;
  return t;
}

// Both patterns are contiguous runs starting at index 0, so the last pattern row lies at rows - 1
// before an offset is added. Fields not set here, trailer among them, keep their defaults; the
// tests about experts write trailer[0] themselves.
MiningConfig config(std::uint32_t k, std::uint16_t rank, std::uint32_t rows, std::uint32_t cols) {
  MiningConfig c;
  c.common_dim = k;
  c.rank = rank;
  c.row_pattern = *PeriodicPattern::from_indices(collect_index_range(0, rows));
  c.col_pattern = *PeriodicPattern::from_indices(collect_index_range(0, cols));
  return c;
}

// The top byte of bits is a length in bytes and the low 23 bits are the mantissa; bit 0x00800000
// is a sign, and the rows that have it set give zero. 0x04123456 places the mantissa at bytes
// 1..3, while 0x02123456 shifts it down and loses 0x56. With length 0x21 the mantissa would cover
// bytes 30..32, so its 0x7f falls off the end and two 0xff remain; with 0x23 nothing lands inside
// the 32 bytes.
TEST(Targets, CompactBitsTable) {
  struct Case {
    std::uint32_t bits;
    U256 expected;
  } cases[] = {
      {0x03123456, le({{0, 0x56}, {1, 0x34}, {2, 0x12}})},
      {0x02123456, le({{0, 0x34}, {1, 0x12}})},
      {0x01123456, le({{0, 0x12}})},
      {0x04123456, le({{1, 0x56}, {2, 0x34}, {3, 0x12}})},
      {0x00123456, U256{}},
      {0x05000000, U256{}},
      {0x04923456, U256{}},
      {0x207fffff, le({{29, 0xff}, {30, 0xff}, {31, 0x7f}})},
      {0x217fffff, le({{30, 0xff}, {31, 0xff}})},
      {0x20ffffff, U256{}},
      {0x237fffff, U256{}},
      {0x1d7fffff, le({{26, 0xff}, {27, 0xff}, {28, 0x7f}})},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_bits_target(c.bits), c.expected) << std::hex << c.bits;
}

TEST(Targets, ProductsComparisonsAndWorkFactor) {
  // This is 2^255, the highest bit: doubling it needs a 257th bit and must be refused, while the
  // factors 1 and 0 still fit.
  const U256 top = le({{31, 0x80}});
  EXPECT_FALSE(u256_mul_u128_checked(top, 2));
  EXPECT_EQ(*u256_mul_u128_checked(top, 1), top);
  EXPECT_EQ(*u256_mul_u128_checked(top, 0), U256{});
  // 2^100 is bit 4 of byte 12, because 12 * 8 = 96, hence the single 0x10.
  EXPECT_EQ(*u256_mul_u128_checked(le({{0, 1}}), static_cast<unsigned __int128>(1) << 100), le({{12, 0x10}}));
  EXPECT_EQ(*u256_mul_u128_checked(le({{0, 0xff}, {1, 0xff}}), 0x10001), le({{0, 0xff}, {1, 0xff}, {2, 0xff}, {3, 0xff}}));
  // 2^136 * 2^127 = 2^263. The overflow lies well beyond the top byte, not just one bit past it as
  // in the doubling case.
  EXPECT_FALSE(u256_mul_u128_checked(le({{17, 1}}), static_cast<unsigned __int128>(1) << 127));

  // A hash equal to the target meets it.
  EXPECT_TRUE(meets_target(le({{0, 5}}), le({{0, 5}})));
  EXPECT_FALSE(meets_target(le({{0, 6}}), le({{0, 5}})));
  // The comparison has to start at byte 31. Started at byte 0, it would see 0 against 0xff and
  // accept a hash that is far too large.
  EXPECT_FALSE(meets_target(le({{31, 1}}), le({{0, 0xff}})));

  // The factor is h * w * k, with k first rounded down to a multiple of the rank: 1000 / 32 = 31
  // whole stripes, and 31 * 32 = 992.
  EXPECT_EQ(*config(1024, 32, 16, 16).work_factor(), 16u * 16 * 1024);
  EXPECT_EQ(*config(1000, 32, 16, 16).work_factor(), 16u * 16 * 992);
  // Rank 0 has to be caught before the rounding, which would divide by it.
  EXPECT_EQ(config(1024, 0, 16, 16).work_factor().error().kind, K::PublicParamEnvelope);
  // k = 16 holds no whole stripe of rank 32, so the rounded k is 0. That is reported as an error,
  // not returned as a factor of 0.
  EXPECT_EQ(error_message(config(16, 32, 16, 16).work_factor().error()),
            "difficulty representation: DegenerateShape");
}

TEST(Targets, QuorvantaTargetScaledByTheWorkFactor) {
  PublicProofParams p;
  p.config = config(1024, 32, 4, 8);  // work factor 32768 = 2^15
  const U256 q = le({{0, 1}});
  p.jackpot_hash = le({{1, 0x80}});  // exactly 2^15
  // The bound is q times the work factor, 1 * 32768, and the hash equals it, so this is the
  // largest hash that passes.
  EXPECT_TRUE(check_quorvanta_target(p, q));
  // The hash becomes 32769, one above the bound.
  p.jackpot_hash[0] = 1;
  EXPECT_EQ(check_quorvanta_target(p, q).error().kind, K::QuorvantaTargetNotMet);
  // 2^248 * 2^15 = 2^263 does not fit in 256 bits. The overflow is its own error; it is not read
  // as a bound that any hash would meet.
  EXPECT_EQ(error_message(check_quorvanta_target(p, le({{31, 1}})).error()),
            "difficulty representation: ThresholdOverflow");
  // Length 3 with mantissa 1 is the target 1, so scaling it by the work factor of p.config gives
  // 32768 again.
  p.header.bits = 0x03000001;
  EXPECT_EQ(*nbits_work_target(p), le({{1, 0x80}}));
}

// m = n = 4096 leaves room for the small patterns, so a row of the table can break one rule by
// changing one or two values.
PublicProofParams envelope_params(std::uint32_t k, std::uint16_t r, std::uint32_t h, std::uint32_t w) {
  PublicProofParams p;
  p.config = config(k, r, h, w);
  p.m = 4096;
  p.n = 4096;
  return p;
}

// Rejected rows sit close to accepted ones so that one rule decides. 8192 exceeds 4 * 32^2 = 4096;
// 1056 is 33 * 32 but no multiple of 64; 1088 is a multiple of 64 and far below 4 * 1024^2, so
// neither of those rules refuses it. For the trace bound, (4 + 60) * 65536 = 4194304, the largest
// total trace_height_for accepts, and 62 columns go past it while h * w = 248 stays below the
// accepted 256. With four rows, an offset of m - 3 puts the last one at index m, just outside.
TEST(Envelope, PublicParamsTable) {
  struct Case {
    const char* name;
    PublicProofParams p;
    std::optional<K> error;
  } cases[] = {
      {"r 32 with k 1024", envelope_params(1024, 32, 4, 8), std::nullopt},
      {"r 16", envelope_params(1024, 16, 4, 8), K::PublicParamEnvelope},
      {"k 1088 with r 1024", envelope_params(1088, 1024, 4, 8), K::PublicParamEnvelope},
      {"k above 4 r^2", envelope_params(8192, 32, 4, 8), K::PublicParamEnvelope},
      {"k not a multiple of 64", envelope_params(1056, 32, 4, 8), K::PublicParamEnvelope},
      {"h w 16", envelope_params(1024, 32, 4, 4), K::PublicParamEnvelope},
      {"h w 256", envelope_params(1024, 32, 16, 16), std::nullopt},
      {"odd h", envelope_params(1024, 32, 3, 12), K::PublicParamEnvelope},
      {"trace bound exactly", envelope_params(65536, 1024, 4, 60), std::nullopt},
      {"trace bound plus", envelope_params(65536, 1024, 4, 62), K::PublicParamEnvelope},
      {"m above 2^24", [] { auto p = envelope_params(1024, 32, 4, 8); p.m = (1u << 24) + 1; return p; }(),
       K::PublicParamEnvelope},
      {"last row at m", [] { auto p = envelope_params(1024, 32, 4, 8); p.row_offset = p.m - 3; return p; }(),
       K::PatternOutOfMatrix},
      {"last row at m - 1", [] { auto p = envelope_params(1024, 32, 4, 8); p.row_offset = p.m - 4; return p; }(),
       std::nullopt},
      {"experts multiply n", [] {
         auto p = envelope_params(1024, 32, 4, 8);
         p.n = 1u << 20;
         // n alone is 2^20, but 32 experts make it 2^25, above the 2^24 used as the limit in the
         // row for m.
         p.config.trailer[0] = 32;
         return p;
       }(), K::PublicParamEnvelope},
      {"row pattern above 2^32 indices", [] {
         auto p = envelope_params(1024, 32, 4, 8);
         // The dims are written directly because from_indices would need the index list itself.
         // Their product, 0xffffffff * 2 * 1 = 2^33 - 2, does not fit in 32 bits, so a count kept
         // in 32 bits would wrap and look small.
         p.config.row_pattern.dims = {PatternDim{1, 0xffffffffu}, PatternDim{1, 2}, PatternDim{1, 1}};
         return p;
       }(), K::PatternListTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_public_params_envelope(c.p);
    if (c.error) {
      // ASSERT, not EXPECT: error() may be read only from a failed result, so the test has to stop
      // here if the check passed.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // touched on a successful result.
      EXPECT_TRUE(r) << error_message(r.error());
    }
  }
}

// The expected messages also fix the order of the checks. "rank 1" and "stripes above 512" keep
// cfg, whose rank, or rank and common_dim, no longer match the params, yet they expect the
// envelope message, so the params are judged before they are compared with the config. The stripe
// count is k / noise_rank: 65536 / 64 = 1024 is refused there, while 16384 / 32 = 512 at the end
// passes that rule and fails because 16384 exceeds 4 * 32^2.
TEST(Envelope, DenseProverParamsTable) {
  const MatmulParams base{4096, 1024, 4096, 32, 4, 1, 0};
  const MiningConfig cfg = config(1024, 32, 4, 8);
  struct Case {
    const char* name;
    MiningConfig c;
    MatmulParams p;
    std::string message;
  } cases[] = {
      {"moe", [&] { auto c = cfg; c.trailer[0] = 2; return c; }(), base,
       "Glisk recursive prover params are outside the recursive prover envelope: MoE (GROUPED_GEMM) uses the compact "
       "recursive path, not the dense prover"},
      {"difficulty bits", cfg, [&] { auto p = base; p.difficulty_bits = 1; return p; }(),
       "Glisk recursive prover params are outside the recursive prover envelope: difficulty_bits must be 0; Quorvanta "
       "target is verifier-supplied"},
      {"spot checks", cfg, [&] { auto p = base; p.spot_checks = 2; return p; }(),
       "Glisk recursive prover params are outside the recursive prover envelope: spot_checks must be 1; "
       "Glisk-compatible mode proves one explicit ticket"},
      {"rank 1", cfg, [&] { auto p = base; p.noise_rank = 1; return p; }(),
       "Glisk public proof params violate the production parameter envelope"},
      {"stripes above 512", cfg, MatmulParams{4096, 65536, 4096, 64, 4, 1, 0},
       "Glisk public proof params violate the production parameter envelope"},
      {"common dim drift", config(2048, 32, 4, 8), base, "Glisk mining config common_dim does not match params.k"},
      {"rank drift", config(1024, 64, 4, 8), base, "Glisk mining config rank does not match params.noise_rank"},
      {"pattern above the limit", config(1024, 32, 128, 2), base, "Glisk periodic pattern list would exceed caller limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 64 is the caller's limit on pattern length; the 128-row pattern exceeds it.
    auto r = check_dense_prover_params(c.c, c.p, 64);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_message(r.error()), c.message);
  }
  EXPECT_TRUE(check_dense_prover_params(cfg, base, 64));
  // 512 stripes pass the stripe rule (the envelope then decides).
  EXPECT_EQ(check_dense_prover_params(config(16384, 32, 4, 8), MatmulParams{4096, 16384, 4096, 32, 4, 1, 0}, 64)
                .error()
                .kind,
            K::PublicParamEnvelope);
}

// The initialisers follow the field order m, k, n, noise_rank, tile, spot_checks, difficulty_bits.
// Both ends of a range are probed: k 65536 against 65537, spot_checks 256 against 0 and 257, and
// noise_rank equal to k, which is still allowed.
TEST(Envelope, MatmulParamsRules) {
  struct Case {
    MatmulParams p;
    const char* message;  // nullptr: valid
  } cases[] = {
      {{0, 1024, 4, 32, 1, 1, 0}, "m and n must be > 0"},
      {{4, 65537, 4, 32, 1, 1, 0}, "k must be in 1..=2^16"},
      {{4, 65536, 4, 32, 1, 1, 0}, nullptr},
      {{4, 1024, 4, 1, 1, 1, 0}, "noise_rank must be a power of two in 2..=k and divide k"},
      {{4, 1024, 4, 1024, 1, 1, 0}, nullptr},
      {{4, 1024, 4, 32, 1, 0, 0}, "spot_checks must be in 1..=SPOT_CHECKS_MAX"},
      {{4, 1024, 4, 32, 1, 257, 0}, "spot_checks must be in 1..=SPOT_CHECKS_MAX"},
      {{4, 1024, 4, 32, 1, 256, 0}, nullptr},
  };
  for (const Case& c : cases) {
    auto r = validate_matmul_params(c.p);
    if (c.message) EXPECT_EQ(r.error(), c.message) << debug_string(c.p);
    else EXPECT_TRUE(r) << debug_string(c.p);
  }
  EXPECT_EQ(debug_string(MatmulParams{128, 8192, 256, 128, 8, 1, 0}),
            "MatmulParams { m: 128, k: 8192, n: 256, noise_rank: 128, tile: 8, spot_checks: 1, difficulty_bits: 0 }");
  // The conversion drops spot_checks, the 1 between tile and difficulty_bits.
  EXPECT_EQ(to_zk_params(MatmulParams{128, 8192, 256, 128, 8, 1, 0}), (ZkParams{128, 8192, 256, 128, 8, 0}));
  // 1000 / 16 = 62.5, so a rank that is a valid power of two still fails on divisibility.
  EXPECT_EQ(validate_zk_params(ZkParams{4, 1000, 4, 16, 0, 0}).error(), "noise_rank must divide k");
  // Rank 1 is wrong as well, but k is checked first and its message is the one returned.
  EXPECT_EQ(validate_zk_params(ZkParams{4, 65537, 4, 1, 0, 0}).error(), "k must be in 1..=2^16");
  EXPECT_EQ(validate_zk_params(ZkParams{4, 1024, 4, 1, 0, 0}).error(), "noise_rank must be a power of two >= 2");
}

TEST(Envelope, ShapeEstimateAndTraceHeight) {
  // The offline shape: openings of 1091 and 2179 compressions, 16384 product rows, 24577 input
  // rows, 64 stripes + 27.
  const MatmulParams p{128, 8192, 256, 128, 8, 1, 0};
  StripSchedules s{collect_index_range(0, 8), collect_index_range(0, 16)};
  auto shape = estimate_composite_shape(p, s);
  ASSERT_TRUE(shape);
  // The parts add up to 8728 + 17432 + 16384 + 24577 + 91 = 67212. That is just above 65536, so
  // the trace height becomes the next power of two, 131072.
  EXPECT_EQ(*shape, (CompositeShape{8 * 1091, 8 * 2179, 16384, 24577, 91}));
  EXPECT_EQ(*trace_height_for(shape->total()), 131072u);

  s.a_rows = {3, 3};
  EXPECT_EQ(estimate_composite_shape(p, s).error(), "A strip schedule must be strictly increasing with no duplicates");
  // The A schedule is still the invalid {3, 3}, so this message shows that the params are
  // validated before the schedules.
  EXPECT_EQ(estimate_composite_shape(MatmulParams{128, 8192, 256, 128, 8, 0, 0}, s).error(),
            "spot_checks must be in 1..=SPOT_CHECKS_MAX");

  // The height is the smallest power of two that holds the total, but at least 8192 and at most
  // 4194304 = 2^22. UINT64_MAX checks that rounding up cannot wrap to a small height.
  struct Case {
    std::uint64_t total;
    std::optional<std::uint64_t> height;
  } cases[] = {{0, 8192}, {1, 8192}, {2, 8192}, {5000, 8192}, {8192, 8192}, {8193, 16384},
               {4194304, 4194304}, {4194305, std::nullopt}, {UINT64_MAX, std::nullopt}};
  for (const Case& c : cases) {
    auto h = trace_height_for(c.total);
    if (c.height) EXPECT_EQ(*h, *c.height) << c.total;
    else EXPECT_EQ(h.error(), "shape exceeds recursive proof trace bound") << c.total;
  }
}

// The arguments use distinct numbers so that a swapped pair shows. The order in the text may
// differ from the order in of(): for the routing token, slot 3 comes before token 9 in the
// arguments and the debug text, but the display names the token first.
TEST(Errors, DisplayAndStructuralRenderings) {
  struct Case {
    AiPowError e;
    const char* display;
    const char* debug;
  } cases[] = {
      {AiPowError::of(K::BadHeaderLen, 75), "Glisk encoded header has wrong length: expected 76, got 75",
       "BadHeaderLen(75)"},
      {AiPowError::from_params(ParamsError::ZeroTile), "invalid params: tile size must be > 0", "Params(ZeroTile)"},
      {AiPowError::from_moe_routing(MoeRoutingError{MoeRoutingErrorKind::ZeroTopK}), "top_k must be > 0",
       "MoeRouting(ZeroTopK)"},
      {AiPowError::with_magic(K::BadQuorvantaAuxMagic, std::array<std::uint8_t, 4>{1, 2, 3, 4}.data()),
       "Quorvanta aux bytes have bad magic: [1, 2, 3, 4]", "BadQuorvantaAuxMagic([1, 2, 3, 4])"},
      {AiPowError::input_out_of_range("A", 7, -65),
       "input entry out of range [-64, 64]: matrix=A, index=7, value=-65",
       "InputOutOfRange { matrix: \"A\", index: 7, value: -65 }"},
      {AiPowError::of(K::MoeRoutingTokenOutOfRange, 3, 9, 8),
       "Glisk MoE routing token index 9 at slot 3 is out of range (m=8)",
       "MoeRoutingTokenOutOfRange { slot: 3, token: 9, m: 8 }"},
      {AiPowError::of(K::MoeColumnOutsideExpert, 70, 64, 2),
       "Glisk MoE local column 70 reaches outside expert 2's block (n_e=64); would bleed into a neighbouring expert's "
       "weights",
       "MoeColumnOutsideExpert { local: 70, n_e: 64, expert_idx: 2 }"},
      {AiPowError::of(K::MoeExpertCountMismatch, 4, 3), "Glisk MoE routing_offsets length 3 must equal the expert count 4",
       "MoeExpertCountMismatch { expected: 4, actual: 3 }"},
      {AiPowError::from_difficulty(DifficultyError::ThresholdOverflow), "difficulty representation: ThresholdOverflow",
       "Difficulty(ThresholdOverflow)"},
      {AiPowError::of(K::GliskAuxMerkleRootMismatch),
       "Glisk aux inclusion merkle branch does not match the Glisk header merkle root", "GliskAuxMerkleRootMismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_message(c.e), c.display);
    EXPECT_EQ(debug_string(c.e), c.debug);
  }
  // A bare MoeRoutingError has its own overload, with no AiPowError around it.
  EXPECT_EQ(error_message(MoeRoutingError{MoeRoutingErrorKind::NumExpertsOutOfRange, 2000}),
            "num_experts must be in 1..=1024, got 2000");
  EXPECT_STREQ(variant_name(K::GliskAuxMerkleRootMismatch), "GliskAuxMerkleRootMismatch");
  // Just the outer kind is named; the inner reason, such as ZeroTile, appears in debug_string.
  EXPECT_STREQ(variant_name(K::Params), "Params");
}

}  // namespace
}  // namespace gq::aipow
