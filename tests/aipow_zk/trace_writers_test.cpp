// The trace writers one by one: the cells they lay down, the values they return and the invariant
// breaches they stop on. Whole traces are checked against the AIR in trace_statement_test.cpp.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "aipow/tile_product.h"
#include "aipow/work_context.h"
#include "aipow_zk/chips/blake3_tree.h"
#include "aipow_zk/composite_layout.h"
#include "aipow_zk/control_flags.h"
#include "aipow_zk/schedule_records.h"
#include "aipow_zk/trace_alloc.h"
#include "aipow_zk/trace_blake3.h"
#include "aipow_zk/trace_fold.h"
#include "aipow_zk/trace_ids.h"
#include "aipow_zk/trace_opening.h"
#include "aipow_zk/trace_work.h"

namespace gq::aipow_zk {
namespace {

using field::Goldilocks;

// Reads a cell as its canonical integer below the field order, so a negative entry shows up as the
// order minus its size.
std::uint64_t at(const Trace& t, std::uint64_t row, std::size_t col) {
  return t.get(row, col).as_canonical_u64();
}
// Values above half the order stand for negatives. A cell holding order - 128 comes back as -128:
// the unsigned difference wraps and the cast restores the sign.
std::int64_t signed_at(const Trace& t, std::uint64_t row, std::size_t col) {
  const std::uint64_t v = at(t, row, col);
  return v > Goldilocks::order / 2 ? static_cast<std::int64_t>(v - Goldilocks::order)
                                   : static_cast<std::int64_t>(v);
}
bool flag_at(const Trace& t, std::uint64_t row, Flag f) {
  return at(t, row, col::flag(static_cast<std::size_t>(f))) == 1;
}

// A trace shared by the tests that only need a fresh one (alloc costs ~160 MB per call).
Trace fresh_trace() { return alloc_composite_trace(8192); }

TEST(TraceAlloc, RangeTablesAndRowIndex) {
  const Trace t = fresh_trace();
  ASSERT_EQ(t.width(), composite_width);
  ASSERT_EQ(t.height(), 8192u);
  // Shorter tables repeat their last value down to the end, while u13 needs row 8191 for its own.
  // A pair is 256 times the signed value plus its byte: row 0 gives 256 * -128 + 128 = -32640 and
  // row 127 gives -256 + 255 = -1. The sign column turns to 1 at row 128, where the signed value
  // reaches zero.
  struct Case {
    std::uint64_t row;
    std::int64_t u8, u13, i7, i8, pair, sign;
  } cases[] = {
      {0, 0, 0, -64, -128, -32640, 0},    {127, 127, 127, 63, -1, -1, 0},       {128, 128, 128, 64, 0, 0, 1},
      {255, 255, 255, 64, 127, 32639, 1}, {8191, 255, 8191, 64, 127, 32639, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(signed_at(t, c.row, col::u8_table), c.u8);
    EXPECT_EQ(signed_at(t, c.row, col::u13_table), c.u13);
    EXPECT_EQ(signed_at(t, c.row, col::i7_table), c.i7);
    EXPECT_EQ(signed_at(t, c.row, col::i8_table), c.i8);
    EXPECT_EQ(signed_at(t, c.row, col::pair_value), c.pair);
    EXPECT_EQ(signed_at(t, c.row, col::pair_sign), c.sign);
    EXPECT_EQ(at(t, c.row, col::row_index), c.row);
    EXPECT_EQ(at(t, c.row, col::control_word), 0u);
  }
  // 4096 is a power of two but too short, and 12288 is long enough but no power of two. Zero
  // breaks both rules and is reported for the second, so the power-of-two check comes first.
  EXPECT_DEATH(alloc_composite_trace(4096), "trace length 4096 below MIN_STARK_LEN = 8192");
  EXPECT_DEATH(alloc_composite_trace(12288), "trace length must be a power of 2");
  EXPECT_DEATH(alloc_composite_trace(0), "trace length must be a power of 2");
}

TEST(Blake3Rows, EightRowsOfOneCompression) {
  Trace t = fresh_trace();
  CompressionRowsSpec spec;
  spec.row_start = 40;
  // The message words all differ, as do the chaining words, so a word written to the wrong column
  // cannot pass unnoticed.
  for (std::uint32_t i = 0; i < 16; ++i) spec.block[i] = 0x01000193u * (i + 1);
  for (std::uint32_t i = 0; i < 8; ++i) spec.cv_in[i] = 0x9E3779B9u ^ i;
  spec.params = chips::CompressionParams{0x12345678, 64, 0x0B, 0x00AB};
  // Naming a source row makes this a routed compression: row 41 then carries 17 in the parameter
  // column and gets the CvRouted flag.
  spec.cv_source_row = 17;
  spec.extra_flag = Flag::HashBOut;
  const chips::Blake3Cv out = write_blake3_compression_rows(t, spec);
  // The argument order differs from CompressionParams: here the high counter half 0x00AB comes
  // before the length and flags, there it comes last.
  const chips::Blake3Words full =
      chips::blake3_compress(spec.cv_in, spec.block, 0x12345678, 0x00AB, 64, 0x0B);
  // The chaining value is the first eight of the sixteen output words. It stands on the
  // compression's last row, 47, and the row before still holds zeros.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(out[i], full[i]);
    EXPECT_EQ(at(t, 47, col::cv_out + i), full[i]);
    EXPECT_EQ(at(t, 46, col::cv_out + i), 0u);
  }
  // Column 434: the parameter word, but the source row on row 1 of a routed compression.
  const std::uint64_t word = chips::parameter_word(spec.params);
  // The counter's low half takes bits 0 to 31 and its high half starts at bit 32; the flags start
  // at bit 48 and the block length at bit 56.
  EXPECT_EQ(word, 0x12345678u + (0xABull << 32) + (0x0Bull << 48) + (64ull << 56));
  for (std::uint64_t r = 0; r < 8; ++r) EXPECT_EQ(at(t, 40 + r, col::blake3_param), r == 1 ? 17u : word) << r;
  EXPECT_TRUE(flag_at(t, 40, Flag::CompressionStart));
  EXPECT_FALSE(flag_at(t, 40, Flag::KeyedByJobKey));
  EXPECT_TRUE(flag_at(t, 41, Flag::CvRouted));
  EXPECT_TRUE(flag_at(t, 47, Flag::CompressionEnd) && flag_at(t, 47, Flag::HashBOut));
  // Flags stand on the first two rows and the last row of this compression; the five between have
  // an empty control word.
  for (std::uint64_t r = 42; r < 47; ++r) EXPECT_EQ(at(t, r, col::control_word), 0u) << r;
  // Row r holds round r's message order; row 7 repeats round 7's.
  chips::Blake3Words m = spec.block;
  // Seven rounds need six permutations, made before rows 1 to 6. Row 7 has no round of its own, so
  // the order is left as it was.
  for (std::uint64_t r = 0; r < 8; ++r) {
    if (r > 0 && r < 7) m = chips::blake3_permute(m);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(at(t, 40 + r, col::message + i), m[i]) << r << "," << i;
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(at(t, 40 + r, col::cv_in + i), spec.cv_in[i]);
      EXPECT_EQ(at(t, 40 + r, col::cv_in_copy + i), spec.cv_in[i]);
    }
  }
  // Row 0's first snapshot is the initial state: words whole, v4..7 and v12..15 as bits.
  const chips::Blake3Words v = chips::blake3_initial_state(spec.cv_in, spec.params);
  // A snapshot spans 264 columns: words 0 to 3 whole, 128 bits for words 4 to 7 from offset 4,
  // words 8 to 11 whole from offset 132, and 128 bits for words 12 to 15 from offset 136.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(at(t, 40, col::snapshot(0) + i), v[i]);
    EXPECT_EQ(at(t, 40, col::snapshot(0) + 132 + i), v[8 + i]);
    for (std::size_t b = 0; b < 32; ++b) {
      EXPECT_EQ(at(t, 40, col::snapshot(0) + 4 + 32 * i + b), (v[4 + i] >> b) & 1);
      EXPECT_EQ(at(t, 40, col::snapshot(0) + 136 + 32 * i + b), (v[12 + i] >> b) & 1);
    }
  }
  // Row 7: the last two snapshots are zero; the second holds the bits of final words 0..3, 8..11.
  for (std::size_t c = col::snapshot(2); c < col::cv_out; ++c) ASSERT_EQ(at(t, 47, c), 0u) << c;
  // BLAKE3's chaining output is v[i] XOR v[i + 8], which needs bits, and the first snapshot holds
  // words 0..3 and 8..11 only whole. The bits kept in the second are put together again here and
  // must give the same words.
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t lo = 0, hi = 0;
    for (std::size_t b = 0; b < 32; ++b) {
      lo |= static_cast<std::uint32_t>(at(t, 47, col::snapshot(1) + 4 + 32 * i + b)) << b;
      hi |= static_cast<std::uint32_t>(at(t, 47, col::snapshot(1) + 136 + 32 * i + b)) << b;
    }
    EXPECT_EQ(lo, at(t, 47, col::snapshot(0) + i));
    EXPECT_EQ(hi, at(t, 47, col::snapshot(0) + 132 + i));
  }
  // Rows 8185 to 8192 would end one past the trace; 8184 is the last start that fits.
  spec.row_start = 8185;
  EXPECT_DEATH(write_blake3_compression_rows(t, spec),
               "BLAKE3 block needs 8 rows; row_start=8185, height=8192");
}

// The zero-padded bytes of `len` pseudo-random bytes, chunked.
std::vector<std::uint8_t> bytes_of_len(std::size_t len) {
  std::vector<std::uint8_t> out(len);
  // The first term repeats every 256 bytes. The second adds 8 from one 1024-byte chunk to the
  // next, so the chunks of these tests differ and a mix-up changes the root.
  for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  return out;
}

// Opens the chunks in `sel` as a real prover would, then writes the rows from row 0. A caller may
// pass its own siblings in place of the right ones to reach the refusals. The opening and strip
// are locals that `o` only views, so they must live until the writer returns.
OpeningRows open(Trace& t, std::span<const std::uint8_t> bytes, std::vector<std::uint64_t> sel,
                 const chips::Blake3Cv& key, const std::vector<chips::AuthSibling>* siblings = nullptr) {
  const auto opening = chips::selective_opening(bytes, key, sel);
  const auto strip = chips::gather_chunk_bytes(bytes, sel);
  StripOpening o;
  o.strip_bytes = strip;
  o.sel = sel;
  // The chunk count is rounded up and is at least one: 700 bytes give 1 chunk and 5 * 1024 give 5.
  o.total = std::max<std::uint64_t>(1, (bytes.size() + 1023) / 1024);
  o.siblings = siblings ? std::span<const chips::AuthSibling>(*siblings) : std::span(opening.siblings);
  o.key = key;
  o.tag = Flag::HashAOut;
  return write_selective_opening_rows(t, 0, o);
}

TEST(OpeningRows, RootsAreTheKeyedHashAndRowsComeInPostOrder) {
  aipow::Bytes32 key_bytes;
  for (std::size_t i = 0; i < 32; ++i) key_bytes[i] = static_cast<std::uint8_t>(200 - i);
  const chips::Blake3Cv key = chips::blake3_cv_from_bytes(key_bytes);
  // A chunk has 16 blocks of 8 rows, so 128 rows, and a parent takes 8. Siblings add no rows of
  // their own. With chunk 2 of five opened, three parents follow: over [2,4), [0,4) and the root.
  struct Case {
    std::size_t len;
    std::vector<std::uint64_t> sel;
    std::uint64_t rows;
  } cases[] = {
      {1024, {0}, 128},                  // one chunk: its block 15 is the root
      {700, {0}, 128},                   // one zero-padded chunk
      {2048, {0, 1}, 128 + 128 + 8},     // both chunks, then the root
      {2048, {0}, 128 + 8},              // chunk 0 and one sibling [1, 2)
      {5 * 1024, {2}, 128 + 8 + 8 + 8},  // siblings [0,2), [3,4), [4,5)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << " bytes, " << c.sel.size() << " opened");
    Trace t = fresh_trace();
    const auto bytes = bytes_of_len(c.len);
    const OpeningRows rows = open(t, bytes, c.sel, key);
    EXPECT_EQ(rows.next_row, c.rows);
    // The expected root hashes the whole input directly, so a partial opening has to reach the
    // same value through its siblings.
    const aipow::Bytes32 expected = aipow::commit_matrix(std::span<const std::uint8_t>(bytes), key_bytes);
    EXPECT_EQ(chips::blake3_cv_to_bytes(rows.root), expected);
    // The tag flag stands once, on the root's output row, beside the root.
    for (std::uint64_t r = 0; r < rows.next_row; ++r)
      EXPECT_EQ(flag_at(t, r, Flag::HashAOut), r + 1 == rows.next_row) << r;
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(at(t, rows.next_row - 1, col::cv_out + i), rows.root[i]);
  }
}

TEST(OpeningRows, RefusalsStopBeforeWriting) {
  Trace t = fresh_trace();
  const chips::Blake3Cv key{};
  // Three chunks with 0 and 1 opened: the walk expects one sibling over [2, 3).
  const auto bytes = bytes_of_len(3 * 1024);
  // The range starts at the right chunk but ends at 4, past the three chunks there are.
  const std::vector<chips::AuthSibling> wrong = {{chips::Blake3Cv{}, 2, 4}};
  EXPECT_DEATH(open(t, bytes, {0, 1}, key, &wrong), "auth sibling range \\(2,4\\) != node \\(2,3\\)");
  // The first sibling is the one the walk needs; the second is left over at its end, which is
  // refused too.
  const std::vector<chips::AuthSibling> extra = {{chips::Blake3Cv{}, 2, 3}, {chips::Blake3Cv{}, 5, 6}};
  EXPECT_DEATH(open(t, bytes, {0, 1}, key, &extra), "unconsumed authentication siblings");
  EXPECT_DEATH(open(t, bytes, {1, 0}, key), "sorted");
  // Built by hand because open() always passes a matching chunk count and no noise.
  StripOpening o;
  const std::vector<std::uint64_t> sel = {0};
  const std::vector<std::uint8_t> strip(1024);
  const std::vector<std::int8_t> noise(1000);
  o.sel = sel;
  o.total = 1;
  o.strip_bytes = strip;
  o.noise = noise;
  EXPECT_DEATH(write_selective_opening_rows(t, 0, o), "noise_strip must be parallel to strip_bytes");
  // An empty noise strip means no noise and is accepted, so the chunk count is the one error left
  // for the next check.
  o.noise = {};
  o.total = 0;
  EXPECT_DEATH(write_selective_opening_rows(t, 0, o), "sel chunk out of range");
  // Nothing was written by the refused calls in this process.
  EXPECT_EQ(at(t, 0, col::control_word), 0u);
}

TEST(FoldRows, ChainStateAndRefusals) {
  Trace t = fresh_trace();
  // Seventeen words are one more than the sixteen slots, so the last one meets a slot already in
  // use.
  std::vector<std::uint32_t> words(17, 0);
  words[0] = 1;
  words[1] = 0xDEADBEEF;
  words[2] = 7;
  const FoldState state = write_input_absorption_rows(t, 100, words);
  // Word 16 folds into slot 0 again: 0 XOR rotl(1, 13).
  EXPECT_EQ(state[0], 8192u);
  // A slot used once started from zero, and rotating zero changes nothing, so it holds its word as
  // given.
  EXPECT_EQ(state[1], 0xDEADBEEFu);
  EXPECT_EQ(state[2], 7u);
  // Word 16 lies on row 100 + 16. Its control word has the active bit 47, slot 16 mod 16 = 0 from
  // bit 48 and index 16 from bit 52.
  EXPECT_EQ(at(t, 116, col::control_word), (1ull << 47) + (0ull << 48) + (16ull << 52));
  EXPECT_EQ(at(t, 116, col::fold_slot_sel), 1u);
  EXPECT_EQ(at(t, 116, col::fold_lane_sel + 16), 1u);
  EXPECT_EQ(at(t, 116, col::fold_state), 1u);         // the state before word 16
  EXPECT_EQ(at(t, 116, col::fold_chip + 32), 8192u);  // the new slot value
  // The final state is repeated from the row after the chain down to the last row, where the
  // jackpot message is read.
  for (std::uint64_t row : {117ull, 8191ull})
    for (std::size_t j = 0; j < 16; ++j) EXPECT_EQ(at(t, row, col::fold_state + j), state[j]);
  EXPECT_EQ(at(t, 99, col::fold_state), 0u);

  // 65 words exceed the 64 index lanes of a row. An empty chain is refused as well, with the same
  // text as one that runs too far.
  const std::vector<std::uint32_t> many(65, 1), none;
  EXPECT_DEATH(write_input_absorption_rows(t, 100, many),
               "fold chain length 65 exceeds STRIPE_MAX=64 \\(per-stripe lanes\\); needs segmentation");
  EXPECT_DEATH(write_input_absorption_rows(t, 100, none), "fold chain \\(0\\) must fit before the last row");
  // Words on rows 8175 to 8191 would use up the last row, which has to show the final state; 8174
  // is the latest start for 17 words.
  EXPECT_DEATH(write_input_absorption_rows(t, 8192 - 17, words),
               "fold chain \\(17\\) must fit before the last row: row_start=8175, height=8192");
}

TEST(FoldRows, KeyPinsAndJackpotBlock) {
  Trace t = fresh_trace();
  chips::Blake3Cv key;
  for (std::uint32_t i = 0; i < 8; ++i) key[i] = 0x11111111u * (i + 1);
  // The pin kind selects the flag, and the key's words go into the chaining value columns of that
  // single row.
  write_key_pin_row(t, 5, KeyPin::CommitmentHash, key);
  EXPECT_TRUE(flag_at(t, 5, Flag::CommitmentPin));
  EXPECT_FALSE(flag_at(t, 5, Flag::JobKeyPin));
  EXPECT_EQ(at(t, 5, col::cv_in + 7), key[7]);
  EXPECT_DEATH(write_key_pin_row(t, 8192, KeyPin::JobKey, key),
               "key-pin row_idx 8192 out of bounds \\(height 8192\\)");

  FoldState message;
  for (std::uint32_t i = 0; i < 16; ++i) message[i] = 0xA5A5A5A5u ^ (i * 0x01010101u);
  // A start at 8183 would fit in the trace but end on row 8190. The block must end on the very
  // last row, so 8192 - 8 = 8184 is the one start allowed.
  EXPECT_DEATH(write_jackpot_hash_block(t, 8183, message, key),
               "jackpot-hash block must be the final 8 rows");
  const chips::Blake3Cv hash = write_jackpot_hash_block(t, 8184, message, key);
  aipow::JackpotMessage m;
  std::copy(message.begin(), message.end(), m.begin());
  EXPECT_EQ(chips::blake3_cv_to_bytes(hash), aipow::jackpot_hash(m, chips::blake3_cv_to_bytes(key)));
  EXPECT_TRUE(flag_at(t, 8184, Flag::CompressionStart) && flag_at(t, 8184, Flag::MessageFromFold));
  // This block is keyed by the commitment hash, so the job-key flag must stay off although it is a
  // keyed compression.
  EXPECT_FALSE(flag_at(t, 8184, Flag::KeyedByJobKey));
  EXPECT_TRUE(flag_at(t, 8191, Flag::CompressionEnd) && flag_at(t, 8191, Flag::JackpotOut));
  EXPECT_EQ(at(t, 8191, col::jackpot_words + 15), message[15]);
  EXPECT_EQ(at(t, 8191, col::jackpot_bits + 0), message[0] & 1);
  EXPECT_EQ(at(t, 8191, col::jackpot_chip + 32), 1u);
  EXPECT_EQ(at(t, 8191, col::jackpot_chip + 33), 0u);
}

TEST(WorkRows, IdsAndMatmulRows) {
  // The id budget: a_span + b_span + 8 may reach 2^26 - 1 and no further (k = 8: span = lanes).
  EXPECT_EQ(*check_pack_ab_id_budget(67108855 - 1000 - 1, 999, 8), (IdBases{8, 8 + 67108855 - 1000}));
  EXPECT_EQ(error_message(check_pack_ab_id_budget(67108855 - 1000, 999, 8).error()),
            "noised_packed id span exceeds the 26-bit pack_ab_id budget (max_a_lane=67107855, "
            "max_b_lane=999, k=8)");
  // Lanes 0 and 1 with k = 1024: 128 groups per lane.
  const std::vector<std::uint64_t> lanes = {0, 1};
  std::vector<std::uint64_t> ids;
  // With 16 values per step, groups 0 and 1 are the two halves of the first lane and groups 2 and
  // 3 those of the second. An id is the base 8 plus 128 per lane plus the group's place in the
  // lane.
  for (unsigned g = 0; g < 4; ++g) ids.push_back(lane_group_id(g, lanes, 0, 0, 16, 8, 1024));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{8, 9, 8 + 128, 9 + 128}));
  EXPECT_EQ(lane_group_id(1, lanes, 0, 0, 8, 8, 1024), 0u);  // a group past a chunk of 8 values

  Trace t = fresh_trace();
  MatmulRow m;
  // The first 16 values belong to the first line of the operand and the next 16 to the second.
  // -128 times -128 is the largest product a lane pair can give.
  for (std::size_t j = 0; j < 16; ++j) {
    m.a[j] = -128;
    m.b[j] = -128;
  }
  m.a[16] = -1;
  m.b[16] = 5;
  m.a_ids = {8, 9, 136, 137};
  m.b_ids = {200, 201, 328, 329};
  m.accumulate = true;
  // The row stores the sums before its own products, and the call returns those after them for use
  // on the next row. That is why cumsum + 3 still reads 4 while the result holds 4 - 5.
  m.sums_before = {1, 2, 3, 4};
  const Sums after = write_matmul_row(t, 9, m);
  // d00 = 16 (-128)(-128), d01 = (-128) 5, d10 = (-1)(-128), d11 = (-1) 5.
  EXPECT_EQ(after, (Sums{1 + 262144, 2 - 640, 3 + 128, 4 - 5}));
  EXPECT_TRUE(flag_at(t, 9, Flag::MatmulAccumulate));
  // The first A id takes the low 26 bits and the first B id the bits above, which is why ids must
  // stay below 2^26.
  EXPECT_EQ(at(t, 9, col::pack_ab_id), 8 + (200ull << 26));
  // Four lanes form one word in base 256 with signed digits, so the word can be negative. Lane 16
  // starts word 4.
  EXPECT_EQ(signed_at(t, 9, col::a_packed), -128 - 128 * 256 - 128 * 65536 - 128 * 16777216ll);
  EXPECT_EQ(signed_at(t, 9, col::a_packed + 4), -1);
  EXPECT_EQ(signed_at(t, 9, col::cumsum + 3), 4);
  // 2^26 is the first id that two 13-bit limbs cannot hold.
  m.a_ids[0] = 1ull << 26;
  EXPECT_DEATH(write_matmul_row(t, 9, m), "assertion failed: a_id < \\(1u64 << \\(2 \\* BITS_PER_LIMB\\)\\)");
  // The bad id is still set here, so getting the row text shows that the row is checked before the
  // ids.
  EXPECT_DEATH(write_matmul_row(t, 8192, m), "row 8192 out of bounds");
}

TEST(WorkRows, BothLayoutsProduceTheSameStripeWords) {
  // h = w = 2, k = 64, rank 16: 4 stripes of one chunk.
  std::vector<std::int8_t> a(2 * 64), b(2 * 64);
  // The remainders keep A within -127..127 and B within -126..126, so the casts lose nothing.
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::int8_t>(static_cast<int>(i * 37 % 255) - 127);
    b[i] = static_cast<std::int8_t>(static_cast<int>(i * 91 % 253) - 126);
  }
  const std::vector<std::uint64_t> lanes = {0, 1};
  const UsefulWork work{a, b, 2, 2, 16, 4, lanes, lanes};
  // Both sweeps start at row 10 on separate traces, so one cannot pick up cells of the other.
  Trace t1 = fresh_trace(), t2 = fresh_trace();
  const SubblockSweep sub = write_subblock_sweep_rows(t1, 10, work);
  const StripeSweep rb = write_stripe_major_sweep_rows(t2, 10, work);
  // The stripe-major sweep takes twice the rows for the same products but returns its state
  // already folded, whereas the sub-block sweep returns the stripe words still to be folded.
  EXPECT_EQ(sub.rows, 4u);
  EXPECT_EQ(rb.rows, 8u);
  FoldState folded{};
  for (std::size_t s = 0; s < 4; ++s) folded[s] = sub.stripe_words[s];  // fewer than 16 words: no rotation
  EXPECT_EQ(rb.fold_state, folded);
  // The word array has a fixed length of 64; entries past the 4 stripes of this job stay zero.
  for (std::size_t s = 4; s < 64; ++s) EXPECT_EQ(sub.stripe_words[s], 0u);
  // One sub-block: both layouts end with its sums over the whole of k.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(at(t1, 8191, col::cumsum + i), at(t2, 8191, col::cumsum + i));

  const std::vector<std::uint64_t> three = {0, 1, 2};
  EXPECT_DEATH(write_subblock_sweep_rows(t1, 10, UsefulWork{a, b, 2, 2, 16, 4, three, lanes}),
               "a_lanes must have h_tile entries");
  EXPECT_DEATH(write_subblock_sweep_rows(t1, 10, UsefulWork{a, b, 2, 2, 16, 65, lanes, lanes}),
               "num_stripes 65 > STRIPE_MAX=64; larger needs segmentation");
  // Four rows from 8188 would reach row 8191, which must stay free for the carried sums; 8187 is
  // the last start that fits.
  EXPECT_DEATH(write_subblock_sweep_rows(t1, 8188, work), "useful-work sweep must fit before the last row");
  // The buffers have the right sizes for an 18 by 16 tile with k = 4, so the cell limit is what
  // stops the call: 18 * 16 = 288.
  std::vector<std::int8_t> tall(18 * 4), wide(16 * 4);
  std::vector<std::uint64_t> l18(18), l16(16);
  EXPECT_DEATH(write_stripe_major_sweep_rows(t2, 10, UsefulWork{tall, wide, 18, 16, 4, 1, l18, l16}),
               "h·w = 288 exceeds MAX_CELLS=256");
}

TEST(ScheduleRecords, GroupsInSubBlockMajorOrder) {
  std::vector<std::int8_t> a(2 * 16), b(2 * 16);
  // A holds its own index and B the negated index, so a record's values show which matrix and
  // position they came from.
  for (std::size_t i = 0; i < 32; ++i) {
    a[i] = static_cast<std::int8_t>(i);
    b[i] = static_cast<std::int8_t>(-static_cast<int>(i));
  }
  const auto records = build_schedule_records(a, b, 2, 2, 16, 1);
  ASSERT_EQ(records.size(), 8u);
  for (std::size_t q = 0; q < 8; ++q) {
    SCOPED_TRACE(q);
    EXPECT_EQ(records[q].is_a, q < 4);
    const std::uint32_t line = static_cast<std::uint32_t>(q % 4 / 2),
                        half = static_cast<std::uint32_t>(8 * (q % 2));
    for (std::uint32_t t = 0; t < 8; ++t) {
      ASSERT_TRUE(records[q].lanes[t].has_value());
      EXPECT_EQ(*records[q].lanes[t], (ScheduleLane{line, half + t}));
      EXPECT_EQ(records[q].values[t], (q < 4 ? a : b)[16 * line + half + t]);
    }
  }
  // Rank 8: every step's second and fourth records have no lanes.
  const auto r8 = build_schedule_records(a, b, 2, 2, 8, 2);
  // Two steps of eight records each. A step of 8 values fills one group per line, so the odd
  // records stay without lanes but keep their place in the order.
  ASSERT_EQ(r8.size(), 16u);
  for (std::size_t q = 0; q < 16; ++q) EXPECT_EQ(r8[q].lanes[0].has_value(), q % 2 == 0) << q;
  // With a height of one there is no second A line to pair with, and the result is empty instead
  // of a refusal.
  EXPECT_TRUE(build_schedule_records(std::span(a).first(16), std::span(b).first(32), 1, 2, 16, 1).empty());
  EXPECT_DEATH(build_schedule_records(std::span(a).first(31), b, 2, 2, 16, 1), "a_prime_rows must be h\\*k");

  Trace t = fresh_trace();
  const std::array<std::int8_t, 8> x = {1, -1, 0, 0, 0, 0, 0, 0}, e = {2, 0, 0, 0, 0, 0, 0, 0};
  // The words hold values plus noise: (1 + 2) + (-1 + 0) * 256 = -253. The byte lanes checked
  // below keep the values without noise, so -1 appears there as 255.
  const auto words = write_noised_packed_row(t, 3, x, e, 8193, false);
  EXPECT_EQ(words, (std::array<std::int64_t, 2>{-253, 0}));
  EXPECT_EQ(signed_at(t, 3, col::program_noise), 2);
  EXPECT_EQ(signed_at(t, 3, col::noised_words), -253);
  EXPECT_EQ(at(t, 3, col::u8_lanes), 1u);
  EXPECT_EQ(at(t, 3, col::u8_lanes + 1), 255u);
  EXPECT_EQ(at(t, 3, col::control_arg), 8193u);
  // The id 8193 splits into 13-bit limbs as 1 * 8192 + 1, which leaves 1 in both.
  EXPECT_EQ(at(t, 3, col::arg_lo), 1u);
  EXPECT_EQ(at(t, 3, col::arg_hi), 1u);
  EXPECT_FALSE(flag_at(t, 3, Flag::ByteLanes));
  EXPECT_DEATH(write_noised_packed_row(t, 8192, x, e, 8, false),
               "row_idx 8192 out of bounds \\(height = 8192\\)");
}

}  // namespace
}  // namespace gq::aipow_zk
