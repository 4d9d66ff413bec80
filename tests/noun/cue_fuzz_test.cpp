// Deterministic mutation fuzzing of the limited decoder against the decoder and jam written from
// the definition: for every mutated stream both must agree on acceptance, an accepted stream
// must be the canonical jam of a noun within the limits, and decoding must stay within the
// memory the limits allow.

#include <gtest/gtest.h>

#include "noun/cue.h"
#include "noun/jam.h"
#include "noun/noun_equal.h"
#include "noun_model.h"
#include "support/noun_space.h"

namespace gq::noun {
namespace {

using test::space;

constexpr CueLimits small_limits{
    .max_noun_depth = 10,
    .max_noun_count = 60,
    .max_list_length = 60,
    .max_atom_bytes = 9,
    .max_vector_length = 60,
    .max_jammed_bytes = 64,
    .max_cumulative_atom_bytes = 256,
};

bool oracle_accepts(const std::vector<std::uint8_t>& bytes, const CueLimits& limits) {
  if (bytes.empty() || bytes.size() > limits.max_jammed_bytes) return false;
  const auto decoded = test::model_decode(bytes, limits.max_noun_depth + 1);
  if (!decoded) return false;
  if (decoded->max_depth > limits.max_noun_depth || decoded->items > limits.max_noun_count ||
      decoded->max_atom_bytes > limits.max_atom_bytes)
    return false;
  return test::model_jam(decoded->noun) == bytes;
}

std::vector<std::uint8_t> mutate(test::ModelGenerator& gen, std::vector<std::uint8_t> bytes,
                                 const std::vector<std::vector<std::uint8_t>>& corpus) {
  auto& rng = gen.rng();
  const int edits = 1 + static_cast<int>(gen.pick(3));
  for (int e = 0; e < edits; ++e) {
    switch (gen.pick(8)) {
      case 0:
      case 1:
      case 2:  // flip a bit
        if (!bytes.empty()) bytes[gen.pick(bytes.size())] ^= static_cast<std::uint8_t>(1u << gen.pick(8));
        break;
      case 3:  // truncate
        if (!bytes.empty()) bytes.resize(gen.pick(bytes.size()));
        break;
      case 4:  // append random bytes
        for (std::uint64_t i = 1 + gen.pick(3); i > 0; --i) bytes.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 5:  // insert or delete a byte
        if (!bytes.empty() && gen.pick(2) == 0) {
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(gen.pick(bytes.size())));
        } else {
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(gen.pick(bytes.size() + 1)),
                       static_cast<std::uint8_t>(rng()));
        }
        break;
      case 6: {  // splice another stream's tail
        const auto& other = corpus[gen.pick(corpus.size())];
        const std::size_t keep = gen.pick(bytes.size() + 1);
        const std::size_t from = gen.pick(other.size() + 1);
        bytes.resize(keep);
        bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
      default:  // overwrite a byte with an edge value
        if (!bytes.empty()) {
          static constexpr std::uint8_t edges[] = {0x00, 0xFF, 0x01, 0x80, 0x7F};
          bytes[gen.pick(bytes.size())] = edges[gen.pick(5)];
        }
    }
  }
  return bytes;
}

TEST(CueFuzz, MutatedStreamsAgreeWithTheDefinition) {
  constexpr std::uint64_t seed = 0x5EED0001;
  test::ModelGenerator gen(seed);
  std::vector<std::vector<std::uint8_t>> corpus;
  for (int i = 0; i < 64; ++i) {
    NounSlab slab;
    const auto bytes = jam(test::model_to_noun(slab, gen.noun(1 + gen.pick(25), true)), space);
    if (bytes.size() <= small_limits.max_jammed_bytes) corpus.push_back(bytes);
  }
  ASSERT_GT(corpus.size(), 10u);

  int accepted = 0;
  for (int iteration = 0; iteration < 30000; ++iteration) {
    std::vector<std::uint8_t> bytes = iteration % 16 == 0
                                          ? std::vector<std::uint8_t>(1 + gen.pick(12))
                                          : mutate(gen, corpus[gen.pick(corpus.size())], corpus);
    if (iteration % 16 == 0)
      for (auto& b : bytes) b = static_cast<std::uint8_t>(gen.rng()());
    const std::uint64_t arena_before = arena_stats().alloc_bytes;
    const auto result = cue_with_limits(bytes, small_limits);
    // Within these limits a decoded noun fits the slab's first block.
    ASSERT_LE(arena_stats().alloc_bytes - arena_before, 8 * slab_block_words(0))
        << "seed " << seed << ", iteration " << iteration;
    const bool oracle = oracle_accepts(bytes, small_limits);
    ASSERT_EQ(result.has_value(), oracle)
        << "seed " << seed << ", iteration " << iteration
        << (result ? std::string() : ", error " + test::describe(result.error()));
    if (result) {
      ++accepted;
      ASSERT_EQ(result->jam(), bytes);
      if (bytes.size() < 48) corpus.push_back(bytes);
    }
  }
  EXPECT_GT(accepted, 100);
}

// Unlimited plain cue on random bytes: errors or nouns, never more memory than the input
// describes (at most three words per two bits, in blocks that grow by four).
TEST(CueFuzz, PlainCueOnRandomBytes) {
  test::ModelGenerator gen(0x5EED0002);
  for (int iteration = 0; iteration < 5000; ++iteration) {
    std::vector<std::uint8_t> bytes(1 + gen.pick(200));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen.rng()() | (gen.pick(4) == 0 ? 0 : 0x11));
    const std::uint64_t arena_before = arena_stats().alloc_bytes;
    NounSlab slab;
    const auto root = cue(slab, bytes);
    const std::uint64_t used = arena_stats().alloc_bytes - arena_before;
    ASSERT_LE(used, 8 * (slab_block_words(0) + 6 * 12 * bytes.size())) << "iteration " << iteration;
    if (root) {
      NounSlab again;
      EXPECT_TRUE(cue(again, jam(*root, space)).has_value());
    }
  }
}

}  // namespace
}  // namespace gq::noun
