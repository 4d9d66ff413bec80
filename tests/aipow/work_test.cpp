// Generators, noise, commitments, the tile product and the jackpot hash, each against its
// definition computed here with the BLAKE3 library directly or with a naive loop.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <blake3.h>

#include "aipow/noise.h"
#include "aipow/tile_product.h"
#include "aipow/work_context.h"

namespace gq::aipow {
namespace {

// The reference value for keyed hashes: it goes straight to the library and adds no padding, so a
// caller that expects padding has to put it into msg.
Bytes32 keyed(const Bytes32& key, const std::vector<std::uint8_t>& msg) {
  blake3_hasher h;
  blake3_hasher_init_keyed(&h, key.data());
  blake3_hasher_update(&h, msg.data(), msg.size());
  Bytes32 out{};
  blake3_hasher_finalize(&h, out.data(), 32);
  return out;
}

// The unkeyed counterpart, used where a key is itself derived by hashing.
Bytes32 plain(const std::vector<std::uint8_t>& msg) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, msg.data(), msg.size());
  Bytes32 out{};
  blake3_hasher_finalize(&h, out.data(), 32);
  return out;
}

Bytes32 filled(std::uint8_t v) {
  Bytes32 b;
  b.fill(v);
  return b;
}

// A 64-byte generator message: `counter` at `at`, the label in bytes 32..64.
std::vector<std::uint8_t> message(std::size_t at, std::uint32_t counter, const char* label) {
  std::vector<std::uint8_t> m(64, 0);
  // The counter is written little-endian, so 2 becomes 02 00 00 00. Factor streams place it at
  // offset 0 and index pairs at offset 4, which keeps their messages apart even for the same label
  // and counter.
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  // The label is copied without its terminator and must fit in the 32 bytes that remain; the rest
  // stays zero.
  std::memcpy(m.data() + 32, label, std::strlen(label));
  return m;
}

TEST(Generators, FactorStreamMessageLayout) {
  const Bytes32 key = filled(7);
  // count 48, index 1: positions 48..95, the last 16 bytes of block 1 and all of block 2.
  std::vector<std::int8_t> out(48);
  fill_prng_bytes(a_tensor_label(), key, 1, 48, out);
  // Counters start at 1 while blocks are numbered from 0, so block 1 is hashed with counter 2 and
  // block 2 with counter 3.
  const Bytes32 b1 = keyed(key, message(0, 2, "A_tensor")), b2 = keyed(key, message(0, 3, "A_tensor"));
  for (int t = 0; t < 48; ++t) {
    // Position 48 is byte 16 of block 1, as 32 + 16 = 48; from t = 16 on, the bytes come from the
    // start of block 2.
    const std::uint8_t byte = t < 16 ? b1[16 + t] : b2[t - 16];
    // The low six bits shifted by 32 give values in -32..31; a byte of 0xff becomes 63 - 32 = 31.
    EXPECT_EQ(out[t], (byte & 63) - 32) << t;
  }
  // A count of 0 must write nothing, which the fill value 99 would reveal.
  std::vector<std::int8_t> untouched(4, 99);
  fill_prng_bytes(b_tensor_label(), key, 5, 0, untouched);
  EXPECT_EQ(untouched, std::vector<std::int8_t>(4, 99));
}

TEST(Generators, IndexPairMessageLayoutAndRange) {
  const Bytes32 key = filled(9);
  // n has to be a power of two, because p is taken with the mask n - 1.
  for (const std::uint32_t n : {2u, 4u, 128u, 1024u}) {
    // A block supplies eight 4-byte words, so 17 pairs need two full blocks and the first word of
    // a third.
    const auto pairs = draw_index_pairs(b_tensor_label(), key, 17, n);
    for (std::uint32_t i = 0; i < 17; ++i) {
      const Bytes32 block = keyed(key, message(4, i / 8 + 1, "B_tensor"));
      std::uint32_t w;
      std::memcpy(&w, block.data() + 4 * (i % 8), 4);
      const std::uint32_t p = w & (n - 1);
      // The value XORed into p lies in 1..n-1, so q differs from p and stays below the power of
      // two n. With n = 4 and w = 0x80000001, p is 1, the scaled part is 1, and q = 1 ^ 2 = 3.
      const std::uint32_t q = p ^ (static_cast<std::uint32_t>((std::uint64_t{w} * (n - 1)) >> 32) + 1);
      EXPECT_EQ(pairs[i], std::make_pair(p, q));
      EXPECT_EQ(draw_index_pair(b_tensor_label(), key, i, n), pairs[i]);
      EXPECT_NE(pairs[i].first, pairs[i].second);
      EXPECT_LT(pairs[i].second, n);
      // With two indices the scaled part is 0 and the XOR value is 1, so q is the other index.
      if (n == 2) {
        EXPECT_EQ(pairs[i].second, 1 - pairs[i].first);
      }
    }
  }
}

TEST(Generators, BlockNoiseAgreesWithPerRowNoise) {
  const MatmulParams p{6, 64, 5, 16, 2, 1, 0};
  const Bytes32 a_key = filled(1), b_key = filled(2);
  const BlockNoise noise = BlockNoise::build(a_key, b_key, p);
  for (std::uint32_t r = 0; r < p.m; ++r) {
    std::vector<std::int8_t> expected(p.k), got(p.k);
    a_noise_row(a_key, r, p.k, p.noise_rank, expected);
    noise.row_noise_a(r, got);
    EXPECT_EQ(got, expected) << r;
    // 63 is the largest difference of two values in -32..31. Added to an input in [-64, 64], such
    // noise stays within -127..127 and still fits an int8.
    for (const std::int8_t v : got) EXPECT_TRUE(v >= -63 && v <= 63);
  }
  for (std::uint32_t c = 0; c < p.n; ++c) {
    std::vector<std::int8_t> expected(p.k), got(p.k);
    b_noise_column(b_key, c, p.k, p.noise_rank, expected);
    noise.column_noise_b(c, got);
    EXPECT_EQ(got, expected) << c;
  }
}

TEST(GeneratorsDeathTest, BlockNoiseForOtherDimensionsStops) {
  BlockNoise noise = BlockNoise::allocate(MatmulParams{6, 64, 5, 16, 2, 1, 0});
  // Both k and n differ from the allocation, and the expected message names k, so k is compared
  // first.
  EXPECT_DEATH(noise.generate(filled(1), filled(2), MatmulParams{6, 32, 7, 16, 2, 1, 0}), "BlockNoise k changed");
}

TEST(Commitments, PaddingRuleOfCommitMatrix) {
  const Bytes32 key = filled(0x33);
  // The lengths surround the chunk boundary: 1024 gets no padding, 1025 grows to 2048, and 0 stays
  // empty, without a zero chunk being added.
  for (const std::size_t len : {0u, 1u, 1023u, 1024u, 1025u, 5000u}) {
    std::vector<std::uint8_t> data(len);
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::vector<std::uint8_t> padded = data;
    padded.resize((len + 1023) / 1024 * 1024, 0);
    EXPECT_EQ(commit_matrix(std::span<const std::uint8_t>(data), key), keyed(key, padded)) << len;
  }
}

TEST(Commitments, LeafKeysTreeAndContext) {
  EXPECT_EQ(a_leaf_domain_key(), plain({'G', 'S', 'K', '/', 'Q', 'U', 'O', 'R', ' ', 'A', '-', 'l', 'e', 'a', 'f', ' ',
                                        'd', 'o', 'm', 'a', 'i', 'n', ' ', 'k', 'e', 'y'}));
  EXPECT_EQ(b_leaf_domain_key(), plain({'G', 'S', 'K', '/', 'Q', 'U', 'O', 'R', ' ', 'B', '-', 'l', 'e', 'a', 'f', ' ',
                                        'd', 'o', 'm', 'a', 'i', 'n', ' ', 'k', 'e', 'y'}));
  EXPECT_NE(a_leaf_domain_key(), b_leaf_domain_key());

  std::array<std::uint8_t, 76> header{};
  std::array<std::uint8_t, 52> config{};
  header[3] = 1;
  config[0] = 2;
  // 3077 and 1400 bytes are not whole chunks, so both commitments go through the padding rule.
  std::vector<std::int8_t> a(3 * 1024 + 5, 3), b(2 * 700, -4);
  const WorkContext ctx = derive_work_context(header, config, a, b, 3, 2);

  // The job key is the plain hash of the 76 header bytes followed by the 52 config bytes.
  std::vector<std::uint8_t> hc(header.begin(), header.end());
  hc.insert(hc.end(), config.begin(), config.end());
  EXPECT_EQ(ctx.job_key, plain(hc));
  EXPECT_EQ(ctx.hash_a, commit_matrix(a, ctx.job_key));
  // A leaf message is 64 bytes: the matrix hash, then the dimension starting at byte 32, then
  // zeros.
  std::vector<std::uint8_t> leaf_msg(64, 0);
  std::memcpy(leaf_msg.data(), ctx.hash_b.data(), 32);
  leaf_msg[32] = 2;  // n
  const Bytes32 leaf_b = keyed(b_leaf_domain_key(), leaf_msg);
  EXPECT_EQ(leaf_b, keyed_leaf_hash(b_leaf_domain_key(), ctx.hash_b, 2));
  // The chain runs in a fixed order: the job key with the B leaf gives b_noise_key, and that with
  // the A leaf gives the commitment. Swapping either pair would give another root.
  std::vector<std::uint8_t> pair(ctx.job_key.begin(), ctx.job_key.end());
  pair.insert(pair.end(), leaf_b.begin(), leaf_b.end());
  EXPECT_EQ(ctx.b_noise_key, plain(pair));
  const Bytes32 leaf_a = keyed_leaf_hash(a_leaf_domain_key(), ctx.hash_a, 3);
  EXPECT_EQ(ctx.commitment_hash, hash_pair(ctx.b_noise_key, leaf_a));

  EXPECT_EQ(dense_commitment_root(ctx.job_key, ctx.hash_a, ctx.hash_b, 3, 2),
            std::make_pair(ctx.commitment_hash, ctx.b_noise_key));
  // Exchanging the matrices together with their dimensions still changes the root, since A and B
  // have different leaf keys and places in the chain.
  EXPECT_NE(dense_commitment_root(ctx.job_key, ctx.hash_b, ctx.hash_a, 2, 3).first, ctx.commitment_hash);
  // One header bit changes the job key. The matrix hashes are keyed with it, so hash_a changes
  // although the matrix a does not.
  header[0] ^= 1;
  const WorkContext changed = derive_work_context(header, config, a, b, 3, 2);
  EXPECT_NE(changed.job_key, ctx.job_key);
  EXPECT_NE(changed.hash_a, ctx.hash_a);
  EXPECT_NE(changed.commitment_hash, ctx.commitment_hash);
  // The MoE tree: the routing branch joins the A leaf.
  const Bytes32 routing_root = filled(5);
  // Two offsets, 4 and 9, as little-endian 32-bit words.
  const std::vector<std::uint8_t> offsets = {4, 0, 0, 0, 9, 0, 0, 0};
  const auto [moe_root, moe_b] = moe_commitment_root(ctx.job_key, ctx.hash_a, ctx.hash_b, 3, 2, routing_root, offsets);
  const Bytes32 s = hash_pair(routing_root, commit_matrix(std::span<const std::uint8_t>(offsets), ctx.job_key));
  EXPECT_EQ(moe_root, hash_pair(ctx.b_noise_key, hash_pair(leaf_a, s)));
  // The routing data enters beside the A leaf, after b_noise_key is fixed, so that key equals the
  // dense one.
  EXPECT_EQ(moe_b, ctx.b_noise_key);
}

// The tile product by its definition: cumulative sums, XOR per chunk, fold into 16 words.
std::pair<std::vector<std::int32_t>, JackpotMessage> naive_product(const std::vector<std::int8_t>& a,
                                                                   const std::vector<std::int8_t>& b, std::uint32_t h,
                                                                   std::uint32_t w, std::uint32_t k, std::uint32_t r,
                                                                   std::uint32_t len) {
  std::vector<std::int32_t> transcript;
  JackpotMessage msg{};
  for (std::uint32_t i = 0; i < len / r; ++i) {
    std::uint32_t t = 0;
    for (std::uint32_t row = 0; row < h; ++row)
      for (std::uint32_t col = 0; col < w; ++col) {
        std::int32_t sum = 0;
        // The sum restarts at column 0 for each chunk, which makes it cumulative: with r = 4,
        // chunk 2 covers columns 0..11.
        for (std::uint32_t j = 0; j < (i + 1) * r; ++j) sum += a[row * k + j] * b[col * k + j];
        t ^= static_cast<std::uint32_t>(sum);
      }
    transcript.push_back(static_cast<std::int32_t>(t));
    // Slots start at zero, so the first write stores t unchanged; chunk 16 returns to slot 0 and
    // rotates the old value before the XOR.
    msg[i % 16] = t ^ std::rotl(msg[i % 16], 13);
  }
  return {transcript, msg};
}

TEST(TileProduct, ChunkCasesAgainstTheDefinition) {
  struct Case {
    // len / r gives 16, 17, 9, 16 and 4 chunks: 17 makes slot 0 fold twice, and fewer than 16
    // leave slots at zero. Where len is below k, as in 144 of 160, rows are still k entries apart.
    std::uint32_t h, w, k, r, len;
  } cases[] = {{2, 2, 64, 4, 64}, {2, 4, 1088, 64, 1088}, {4, 2, 160, 16, 144}, {2, 2, 256, 16, 256}, {1, 3, 40, 8, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << "x" << c.w << " k=" << c.k << " r=" << c.r);
    std::vector<std::int8_t> a(std::size_t{c.h} * c.k), b(std::size_t{c.w} * c.k);
    // The values cover -127..127. The subtraction wraps in size_t and the cast restores the sign:
    // i = 0 gives 11 - 127 = -116.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int8_t>((i * 37 + 11) % 255 - 127);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int8_t>((i * 53 + 5) % 255 - 127);
    const auto got = pattern_tile_product(a, b, c.h, c.w, c.k, c.r, c.len);
    const auto expected = naive_product(a, b, c.h, c.w, c.k, c.r, c.len);
    EXPECT_EQ(got.first, expected.first);
    EXPECT_EQ(got.second, expected.second);
    // With exactly 16 chunks no slot is written twice, so the message must equal the transcript.
    if (c.len / c.r == 16) {
      for (std::size_t j = 0; j < 16; ++j) EXPECT_EQ(got.second[j], static_cast<std::uint32_t>(got.first[j]));
    }
  }
}

TEST(TileProductDeathTest, BrokenPreconditionsStop) {
  // 64 entries suffice for h = 1 and k = 64, so the first two calls fail on their own rule; h = 2
  // would need 128. In the second, 60 is no multiple of 7.
  std::vector<std::int8_t> a(64), b(64);
  EXPECT_DEATH(pattern_tile_product(a, b, 0, 1, 64, 4, 64), "Glisk pattern tile height must be nonzero");
  EXPECT_DEATH(pattern_tile_product(a, b, 1, 1, 64, 7, 60), "Glisk pattern rank must divide dot_product_len");
  EXPECT_DEATH(pattern_tile_product(a, b, 2, 1, 64, 4, 64), "a_prime_rows must be h\\*k");
}

TEST(TileProduct, JackpotHashIsKeyedOverLittleEndianWords) {
  JackpotMessage msg{};
  // The four bytes of a word differ, so a wrong byte order changes the hash; the first word must
  // be fed as 04 03 02 01.
  for (std::uint32_t i = 0; i < 16; ++i) msg[i] = 0x01020304u * (i + 1);
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t w : msg)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  EXPECT_EQ(jackpot_hash(msg, filled(4)), keyed(filled(4), bytes));
}

}  // namespace
}  // namespace gq::aipow
