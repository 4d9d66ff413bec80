// Nonce bytes: the dense layout by known answers and at its size limit, the noun form with its
// restored trailing zeros, the MoE layout at its size limit, and every check of the writer, the
// noun reader and both parsers, in their order.

#include "certificate/nonce_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <variant>

#include "aipow/mining_config.h"
#include "noun/atom.h"
#include "support/noun_space.h"

namespace gq::certificate {

using noun::Noun;
using noun::NounSlab;
using noun::NounSpace;
using noun::atom_block_count;
using noun::atom_from_le_bytes;
using noun::cell_tail;
using noun::make_cell;
namespace {

using E = CertificateError;
using Bytes = std::vector<std::uint8_t>;

using noun::test::space;

// The other fields are fixed, so two calls with the same lengths compare equal. The lengths are
// not checked here: 65 is passed on purpose to make the encoder refuse.
aipow::QuorvantaAux aux_of(std::size_t chain_len, std::size_t extra_len) {
  aipow::QuorvantaAux aux;
  aux.chain_id.assign(chain_len, 'q');
  aux.block_commitment.fill(0x42);
  aux.aux_value = 7;
  aux.extra.assign(extra_len, 0x5a);
  return aux;
}

// A statement frame whose mining configuration (the first 52 bytes of the public params) is the
// all-zero dense one, or a MoE one with `experts` experts and top_k 0.
aipow::MergePublicStatement frame(std::uint16_t experts = 0) {
  aipow::MergePublicStatement s;
  // Header, parameters and commitment get different fill bytes, so a mix-up between them would
  // change the encoded statement.
  s.header_bytes.fill(1);
  s.params_bytes.fill(2);
  std::fill(s.params_bytes.begin(), s.params_bytes.begin() + 52, 0);
  // The expert count is a 16-bit little-endian number at bytes 20 and 21 of the parameters: 1,025
  // = 0x0401 is stored as 01 04.
  s.params_bytes[20] = static_cast<std::uint8_t>(experts);
  s.params_bytes[21] = static_cast<std::uint8_t>(experts >> 8);
  s.expected_aux_commitment.fill(3);
  return s;
}

// value() throws if the encoder refuses, so this helper is for lengths that encode; the refusal
// test calls the encoder directly.
Bytes statement_bytes(std::uint16_t experts = 0, std::size_t chain_len = 9, std::size_t extra_len = 0) {
  return encode_nonce_statement(frame(experts), aux_of(chain_len, extra_len)).value();
}

// The low n bytes of v, lowest first; higher bytes are dropped. le(2000, 2) is d0 07, since 2000 =
// 0x07d0.
Bytes le(std::uint64_t v, std::size_t n) {
  Bytes out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

// A nonce frame around statement bytes, with any magic, lengths and branch count.
Bytes nonce_frame(std::string_view magic, const Bytes& statement, const Bytes& coinbase,
                  std::uint8_t branch = 0) {
  // The fixed parts are 4 magic bytes, a 2-byte statement length, a 4-byte coinbase length and the
  // branch count, 11 bytes in all. The branch count is written without any branch entries after
  // it.
  return cat({text(magic), le(statement.size(), 2), statement, le(coinbase.size(), 4), coinbase, {branch}});
}

TEST(NonceBytesTest, DenseNoncesHaveTheirLayoutAndRoundTrip) {
  const Bytes statement = statement_bytes();
  // The two closing zeros, together with the zero branch count, give the nonce three trailing zero
  // bytes for the noun check below.
  const Bytes coinbase = {0xc0, 0x1b, 0x00, 0x00};
  const Bytes nonce = write_dense_nonce(statement, coinbase, {}).value();
  // The writer is compared with the independent frame helper, so both the order of the parts and
  // the byte order of the lengths are pinned.
  EXPECT_EQ(nonce, nonce_frame("AIP1", statement, coinbase));
  EXPECT_EQ(nonce.size(), 11 + statement.size() + coinbase.size());
  const auto parsed = parse_dense_nonce(nonce);
  ASSERT_TRUE(parsed.has_value()) << debug_string(parsed.error());
  EXPECT_EQ(parsed->coinbase, coinbase);
  EXPECT_TRUE(parsed->merkle_branch.empty());
  EXPECT_EQ(parsed->statement.aux, aux_of(9, 0));
  // Encoding the parsed statement again must give the original bytes, which covers the header and
  // parameters that are not compared one by one.
  EXPECT_EQ(parsed->statement.statement.encode().value(), statement);

  // The noun form drops the trailing zero bytes (two of the coinbase and the branch count); the
  // declared length restores them.
  NounSlab slab;
  const Noun noun = make_cell(slab, Noun(nonce.size()), atom_from_le_bytes(slab, nonce));
  EXPECT_EQ(atom_block_count(3, cell_tail(noun, space), space), nonce.size() - 3);
  EXPECT_EQ(decode_nonce_octs(noun, space, max_dense_nonce_bytes, 1 << 20).value(), nonce);
  slab.set_root(noun);
  // The same noun read from its jammed bytes; this form takes no separate atom limit.
  EXPECT_EQ(decode_nonce_octs_from_jam(slab.jam(), max_dense_nonce_bytes).value(), nonce);
}

TEST(NonceBytesTest, TheLargestDenseNonceIsAccepted) {
  // 64 characters of chain id and 1,024 extra bytes, the largest sizes used here that the encoder
  // accepts.
  const Bytes statement = statement_bytes(0, 64, 1024);
  ASSERT_EQ(statement.size(), 1413u);
  const Bytes coinbase(max_nonce_coinbase_bytes, 0xcb);
  const Bytes nonce = write_dense_nonce(statement, coinbase, {}).value();
  // 11 fixed bytes, 1,413 of statement and 100,000 of coinbase make 101,424.
  ASSERT_EQ(nonce.size(), max_dense_nonce_bytes);
  EXPECT_TRUE(parse_dense_nonce(nonce).has_value());
  NounSlab slab;
  const Noun noun = make_cell(slab, Noun(nonce.size()), atom_from_le_bytes(slab, nonce));
  EXPECT_EQ(decode_nonce_octs(noun, space, max_dense_nonce_bytes, 1 << 20).value(), nonce);
  Bytes longer = nonce;
  // The added byte would also be a trailing byte, but the total size is checked first and gives
  // the error.
  longer.push_back(0);
  EXPECT_EQ(parse_dense_nonce(longer).error(), E{E::LimitExceeded{"ai-pow nonce bytes"}});
}

// Shared by the dense and the MoE order tests: an input and the exact error it must give.
struct ParseCase {
  const char* name;
  Bytes bytes;
  E error;
};

TEST(NonceBytesTest, DenseChecksRunInTheirOrder) {
  const Bytes statement = statement_bytes();
  // Stops right after the statement, so a case can append a broken coinbase part of its own.
  const Bytes head = cat({text("AIP1"), le(statement.size(), 2), statement});
  Bytes bad_aux = statement;
  bad_aux[278] = 'X';
  // The expected error is taken from the statement decoder itself. The test thus pins that the
  // parser passes it on wrapped as GliskMergeStatement, whatever its text.
  const auto statement_error = [](const Bytes& bytes) {
    return E{E::GliskMergeStatement{aipow::MergePublicStatement::decode(bytes).error()}};
  };
  // The cases follow the order of the checks, and several hold later faults too. Ten bytes miss
  // the 11-byte minimum by one; the empty frame meets it and reaches the statement decoder. After
  // the statement at least five bytes are wanted, so a complete length field alone still gives the
  // coinbase length error. A declared 100,001 hits the limit although one byte follows, so the
  // limit comes before the length comparison.
  const ParseCase cases[] = {
      {"101,425 bytes of anything", Bytes(101'425, 0xff), E{E::LimitExceeded{"ai-pow nonce bytes"}}},
      {"10 bytes", text("AIP1012345"), E{E::Shape{"ai-pow nonce is too short"}}},
      {"magic", nonce_frame("AIM1", statement, {}), E{E::Shape{"ai-pow nonce magic"}}},
      {"statement longer than the input", cat({text("AIP1"), le(2000, 2), Bytes(5, 0)}),
       E{E::Shape{"ai-pow nonce statement length"}}},
      {"the smallest layout", nonce_frame("AIP1", {}, {}), statement_error({})},
      {"an aux record that does not decode", nonce_frame("AIP1", bad_aux, {}), statement_error(bad_aux)},
      {"four bytes after the statement", cat({head, le(0, 4)}), E{E::Shape{"ai-pow nonce coinbase length"}}},
      {"coinbase above 100,000", cat({head, le(100'001, 4), {0}}),
       E{E::LimitExceeded{"ai-pow nonce coinbase bytes"}}},
      {"coinbase longer than the input", cat({head, le(3, 4), {1, 2}}),
       E{E::Shape{"ai-pow nonce coinbase length"}}},
      {"no branch count", cat({head, le(1, 4), {1}}), E{E::Shape{"ai-pow nonce branch length"}}},
      {"branch count 1", nonce_frame("AIP1", statement, {}, 1),
       E{E::LimitExceeded{"ai-pow nonce merkle branch"}}},
      {"a byte after the branch count", cat({nonce_frame("AIP1", statement, {}), {0}}),
       E{E::Shape{"ai-pow nonce trailing bytes"}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_dense_nonce(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << debug_string(r.error());
  }
}

TEST(NonceBytesTest, TheWriterRefusesOversizedParts) {
  const Bytes coinbase(3, 1);
  const std::vector<aipow::Bytes32> branch(1);
  // All three parts are too large here, and the statement is reported: 65,536 is one more than its
  // 2-byte length can hold. The next calls repair one part at a time and so uncover the coinbase
  // and then the branch.
  EXPECT_EQ(write_dense_nonce(Bytes(65'536, 0), Bytes(100'001, 0), branch).error(),
            E{E::LimitExceeded{"ai-pow nonce statement bytes"}});
  EXPECT_EQ(write_dense_nonce(Bytes(65'535, 0), Bytes(100'001, 0), branch).error(),
            E{E::LimitExceeded{"ai-pow nonce coinbase bytes"}});
  EXPECT_EQ(write_dense_nonce(Bytes(10, 0), coinbase, branch).error(),
            E{E::LimitExceeded{"ai-pow nonce merkle branch"}});
  // The statement encoder's own errors are GliskMergeStatement.
  const auto too_long_aux = encode_nonce_statement(frame(), aux_of(65, 0));
  ASSERT_FALSE(too_long_aux.has_value());
  // Only the kind of error is checked, not the encoder's message.
  EXPECT_TRUE(std::holds_alternative<E::GliskMergeStatement>(too_long_aux.error().value));
}

TEST(NonceBytesTest, TheNounReaderChecksLengthsBeforeCopying) {
  const std::uint64_t max = max_dense_nonce_bytes;
  // The declared length is judged before the payload: 0 and max + 1 both report the maximum as the
  // expected value. The atom limit is compared with that maximum and not with the declared 4, so
  // max - 1 is already too small. In the last case 0x010000 has three significant bytes against a
  // declared 2; a payload shorter than declared is fine, since it is filled up with zeros.
  const struct {
    const char* name;
    // A builder instead of a noun, because the slab that holds the noun is created inside the
    // loop.
    std::function<Noun(NounSlab&)> noun;
    std::uint64_t atom_limit;
    E error;
  } cases[] = {
      {"an atom", [](NounSlab&) { return Noun(5); }, 1 << 20, E{E::Shape{"ai-pow nonce"}}},
      {"a cell length", [](NounSlab& s) { return make_cell(s, make_cell(s, Noun(1), Noun(1)), Noun(0)); },
       1 << 20, E{E::IntegerOutOfRange{"ai-pow nonce"}}},
      {"a two-word length",
       [](NounSlab& s) { return make_cell(s, atom_from_le_bytes(s, Bytes(9, 1)), Noun(0)); }, 1 << 20,
       E{E::IntegerOutOfRange{"ai-pow nonce"}}},
      {"length 0", [](NounSlab& s) { return make_cell(s, Noun(0), Noun(0)); }, 1 << 20,
       E{E::PackedLengthMismatch{"ai-pow nonce", max, 0}}},
      {"length above the maximum", [](NounSlab& s) { return make_cell(s, Noun(max + 1), Noun(0)); }, 1 << 20,
       E{E::PackedLengthMismatch{"ai-pow nonce", max, max + 1}}},
      {"atom limit below the maximum", [](NounSlab& s) { return make_cell(s, Noun(4), Noun(0)); }, max - 1,
       E{E::LimitExceeded{"atom bytes"}}},
      {"a cell payload", [](NounSlab& s) { return make_cell(s, Noun(4), make_cell(s, Noun(0), Noun(0))); },
       1 << 20, E{E::Shape{"expected atom bytes"}}},
      {"more bytes than declared", [](NounSlab& s) { return make_cell(s, Noun(2), Noun(0x010000)); }, 1 << 20,
       E{E::PackedLengthMismatch{"ai-pow nonce", 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NounSlab slab;
    const auto r = decode_nonce_octs(c.noun(slab), space, max, c.atom_limit);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << debug_string(r.error());
  }
}

// The MoE tail after the dense fields.
Bytes moe_tail(std::uint16_t expert_idx, std::size_t experts, std::size_t outer, std::size_t routing) {
  // The tail is expert_idx (2 bytes), one 4-byte offset per expert, a 32-byte root, a 1-byte count
  // with 4-byte outer indices, and a 4-byte count with 4-byte routing entries. That is 39 + 4 *
  // (experts + outer + routing) bytes.
  Bytes tail = le(expert_idx, 2);
  const auto append = [&](const Bytes& part) { tail.insert(tail.end(), part.begin(), part.end()); };
  // Offsets count 0, 10, 20 and so on, so an offset read from the wrong place would stand out.
  for (std::size_t i = 0; i < experts; ++i) append(le(i * 10, 4));
  append(Bytes(32, 0x77));
  // One byte can state 129, which lets a case declare more than the 128 allowed.
  append(le(outer, 1));
  for (std::size_t i = 0; i < outer; ++i) append(le(i, 4));
  append(le(routing, 4));
  // The entries cycle through 0, 1 and 2 regardless of the number of experts.
  for (std::size_t i = 0; i < routing; ++i) append(le(i % 3, 4));
  return tail;
}

// The expert count goes both into the statement's configuration and into the tail. They must
// agree, since the tail has no count of its own for the offsets.
Bytes moe_nonce(std::uint16_t experts, std::uint16_t expert_idx, std::size_t outer, std::size_t routing) {
  return cat(
      {nonce_frame("AIM1", statement_bytes(experts), {0xaa}), moe_tail(expert_idx, experts, outer, routing)});
}

TEST(NonceBytesTest, MoeNoncesAreRead) {
  // Three experts, expert_idx 2 (the highest allowed for three), two outer indices and four
  // routing entries.
  const auto parsed = parse_moe_nonce(moe_nonce(3, 2, 2, 4));
  ASSERT_TRUE(parsed.has_value()) << debug_string(parsed.error());
  EXPECT_EQ(parsed->expert_idx, 2);
  EXPECT_EQ(parsed->routing_offsets, (std::vector<std::uint32_t>{0, 10, 20}));
  EXPECT_EQ(parsed->routing_root[31], 0x77);
  EXPECT_EQ(parsed->outer_indices, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(parsed->routing_data, (std::vector<std::uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(parsed->dense.coinbase, Bytes{0xaa});
  // The dense parser refuses the MoE magic.
  EXPECT_EQ(parse_dense_nonce(moe_nonce(3, 2, 2, 4)).error(), E{E::Shape{"ai-pow nonce magic"}});
}

TEST(NonceBytesTest, TheLargestMoeNonceIsAccepted) {
  // 1,024 experts, 128 outer indices and 235,626 routing entries over the largest dense part.
  const Bytes dense =
      nonce_frame("AIM1", statement_bytes(1024, 64, 1024), Bytes(max_nonce_coinbase_bytes, 1));
  ASSERT_EQ(dense.size(), max_dense_nonce_bytes);
  // The tail takes 39 + 4 * (1,024 + 128 + 235,626) = 947,151 bytes; with the dense 101,424 the
  // nonce has 1,048,575, one below 2^20.
  Bytes nonce = cat({dense, moe_tail(5, 1024, max_moe_outer_indices, max_moe_routing_entries)});
  ASSERT_EQ(nonce.size(), max_moe_nonce_bytes);
  const auto parsed = parse_moe_nonce(nonce);
  ASSERT_TRUE(parsed.has_value()) << debug_string(parsed.error());
  EXPECT_EQ(parsed->routing_data.size(), max_moe_routing_entries);
  nonce.push_back(0);
  EXPECT_EQ(parse_moe_nonce(nonce).error(), E{E::LimitExceeded{"ai-pow MoE nonce bytes"}});
}

TEST(NonceBytesTest, MoeChecksRunInTheirOrder) {
  const Bytes statement = statement_bytes(2);
  const Bytes head = cat({text("AIM1"), le(statement.size(), 2), statement});
  // A complete dense part with an empty coinbase, so cases that append a tail reach the MoE
  // checks.
  const Bytes dense = nonce_frame("AIM1", statement, {});
  Bytes bad_config = statement;
  // The configuration starts at byte 80 of the statement, after 4 bytes and the 76-byte header,
  // and this is its byte 6.
  bad_config[4 + 76 + 6] = 1;  // mma_type 1
  // Decoding the 52 configuration bytes alone gives the error that the parser is expected to wrap.
  const auto config_error = aipow::MiningConfig::decode(std::span(bad_config).subspan(4 + 76, 52)).error();
  // The dense part is checked first, under MoE labels, then the configuration, the expert count
  // and the tail. The short tail has 42 zero bytes, one less than expert_idx, two offsets, the
  // root and the outer count need (2 + 8 + 32 + 1 = 43). The range of expert_idx is checked before
  // the outer count, and the outer limit before the length of what follows.
  const ParseCase cases[] = {
      {"too short", text("AIM1012345"), E{E::Shape{"ai-pow MoE nonce is too short"}}},
      {"magic", nonce_frame("AIP1", statement, {}), E{E::Shape{"ai-pow MoE nonce magic"}}},
      {"statement longer than the input", cat({text("AIM1"), le(2000, 2), Bytes(5, 0)}),
       E{E::Shape{"ai-pow MoE nonce statement length"}}},
      {"four bytes after the statement", cat({head, le(0, 4)}),
       E{E::Shape{"ai-pow MoE nonce coinbase length"}}},
      {"coinbase above 100,000 before the length", cat({head, le(100'001, 4), {0}}),
       E{E::LimitExceeded{"ai-pow MoE nonce coinbase bytes"}}},
      {"coinbase longer than the input", cat({head, le(3, 4), {1, 2}}),
       E{E::Shape{"ai-pow MoE nonce coinbase length"}}},
      {"no branch count", cat({head, le(1, 4), {1}}), E{E::Shape{"ai-pow MoE nonce branch length"}}},
      {"branch count 1", nonce_frame("AIM1", statement, {}, 1),
       E{E::LimitExceeded{"ai-pow MoE nonce merkle branch"}}},
      {"a configuration that does not decode",
       cat({nonce_frame("AIM1", bad_config, {}), moe_tail(0, 2, 0, 0)}),
       E{E::GliskMergeStatement{config_error}}},
      {"a dense configuration", cat({nonce_frame("AIM1", statement_bytes(0), {}), moe_tail(0, 2, 0, 0)}),
       E{E::Shape{"ai-pow MoE nonce core is not GROUPED_GEMM (e == 0)"}}},
      {"1,025 experts", cat({nonce_frame("AIM1", statement_bytes(1025), {}), moe_tail(0, 1025, 0, 0)}),
       E{E::LimitExceeded{"ai-pow MoE experts"}}},
      {"a short tail", cat({dense, Bytes(4 * 2 + 34, 0)}), E{E::Shape{"ai-pow MoE nonce tail"}}},
      {"expert_idx 2 of 2", cat({dense, moe_tail(2, 2, 0, 0)}),
       E{E::Shape{"ai-pow MoE expert_idx out of range"}}},
      {"129 outer indices", cat({dense, moe_tail(0, 2, 129, 0)}),
       E{E::LimitExceeded{"ai-pow MoE outer indices"}}},
      {"outer indices longer than the input",
       [&] {
         Bytes b = cat({dense, moe_tail(0, 2, 3, 0)});
         // Five bytes remove the 4-byte routing count and one byte of the last outer index.
         b.resize(b.size() - 5);
         return b;
       }(),
       E{E::Shape{"ai-pow MoE nonce outer/routing length"}}},
      {"routing above 235,626",
       [&] {
         Bytes b = cat({dense, moe_tail(0, 2, 0, 0)});
         const Bytes r = le(235'627, 4);
         // With no routing entries, the count is the last four bytes. Raising it to 235,627
         // without adding data shows that the limit is checked before the size of the input.
         std::copy(r.begin(), r.end(), b.end() - 4);
         return b;
       }(),
       E{E::LimitExceeded{"ai-pow MoE routing_data"}}},
      {"routing shorter than declared",
       [&] {
         Bytes b = cat({dense, moe_tail(0, 2, 1, 3)});
         // The last routing entry loses one byte. A size that is too small gets the same label as
         // one that is too large, because the remaining bytes must match the declared count
         // exactly.
         b.pop_back();
         return b;
       }(),
       E{E::Shape{"ai-pow MoE nonce trailing bytes"}}},
      {"a byte after the routing data", cat({dense, moe_tail(0, 2, 1, 3), {0}}),
       E{E::Shape{"ai-pow MoE nonce trailing bytes"}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_moe_nonce(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << debug_string(r.error());
  }
}

// What a parser accepted, written back: the dense nonce through the writer, the MoE nonce (which
// has no writer) by its layout.
Bytes rewrite_dense(const DenseNonce& d) {
  const auto statement = encode_nonce_statement(d.statement.statement, d.statement.aux);
  // An empty result stands for a failed rewrite. It cannot match an accepted nonce, which has at
  // least 11 bytes, so the comparison in the test fails as it should.
  if (!statement) return {};
  return write_dense_nonce(*statement, d.coinbase, d.merkle_branch).value_or(Bytes{});
}
Bytes rewrite_moe(const MoeNonce& m) {
  // The dense part goes through the dense writer, whose magic is then replaced; the tail follows
  // field by field in the order of moe_tail.
  Bytes out = rewrite_dense(m.dense);
  // The rewrite may have come back empty, and the copy below needs four bytes to write into.
  if (out.size() < 4) return {};
  std::copy_n("AIM1", 4, out.begin());
  const auto put = [&out](std::uint64_t v, std::size_t n) {
    const Bytes b = le(v, n);
    out.insert(out.end(), b.begin(), b.end());
  };
  put(m.expert_idx, 2);
  for (const std::uint32_t v : m.routing_offsets) put(v, 4);
  out.insert(out.end(), m.routing_root.begin(), m.routing_root.end());
  put(m.outer_indices.size(), 1);
  for (const std::uint32_t v : m.outer_indices) put(v, 4);
  put(m.routing_data.size(), 4);
  for (const std::uint32_t v : m.routing_data) put(v, 4);
  return out;
}

// The parsers refuse a nonce only with these: its layout, a size limit, or the statement inside.
bool is_nonce_refusal(const CertificateError& e) {
  // Any other kind, such as PackedLengthMismatch or IntegerOutOfRange, belongs to the noun readers
  // and would fail the test.
  return std::holds_alternative<E::Shape>(e.value) || std::holds_alternative<E::LimitExceeded>(e.value) ||
         std::holds_alternative<E::GliskMergeStatement>(e.value);
}

// Damaged nonces: whatever a parser accepts is exactly what it reads (written back, the same
// bytes), and whatever it refuses, it refuses with a nonce error.
TEST(NonceBytesTest, DamagedNoncesParseToTheirBytesOrAreRefused) {
  const Bytes dense = write_dense_nonce(statement_bytes(), Bytes(40, 9), {}).value();
  const Bytes moe = moe_nonce(4, 1, 3, 5);
  // Undamaged inputs must survive the round trip first; otherwise failures in the loop would say
  // nothing about the damage.
  ASSERT_EQ(rewrite_dense(parse_dense_nonce(dense).value()), dense);
  ASSERT_EQ(rewrite_moe(parse_moe_nonce(moe).value()), moe);
  constexpr std::uint64_t seed = 5;
  // The generator's sequence for a given seed is fixed by the C++ standard, and plain remainders
  // are used instead of library distributions, so a round named in a failure can be repeated.
  std::mt19937_64 rng(seed);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes bytes = (round % 2 == 0) ? dense : moe;
    // One to three bytes are changed. The XOR value lies between 1 and 255, so a single change
    // always has an effect, though two that hit the same byte may cancel out.
    for (int k = 0, flips = 1 + static_cast<int>(rng() % 3); k < flips; ++k)
      bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    // About one round in eight also cuts the nonce to a random shorter length, which can be 0.
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", round " << round);
    // Both parsers see every input, so the dense parser also gets damaged MoE nonces and the other
    // way round.
    if (const auto d = parse_dense_nonce(bytes)) {
      EXPECT_EQ(rewrite_dense(*d), bytes);
      ++accepted;
    } else {
      EXPECT_TRUE(is_nonce_refusal(d.error())) << debug_string(d.error());
    }
    if (const auto m = parse_moe_nonce(bytes)) {
      EXPECT_EQ(rewrite_moe(*m), bytes);
      ++accepted;
    } else {
      EXPECT_TRUE(is_nonce_refusal(m.error())) << debug_string(m.error());
    }
  }
  // Flips in the coinbase, the routing values and the root keep a nonce readable: both outcomes
  // are met.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace gq::certificate
