/*
 * Checks the ops that add_merkle_path_ops puts on a builder, first by their shape and then by
 * running them against a Merkle root computed natively. PathFixture allocates the leaf, mixing
 * digests, index bits and cap, while make_run produces values in the same order; the two must stay
 * in step, since inputs are matched by position. Siblings are not circuit inputs: run_path hands
 * them over as private data of the path steps. The last tests repeat the work under both prover
 * profiles, comparing the permuted states and the preprocessed values.
 */
#include "circuit/ops/merkle_path.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/ops/permutation_ops.h"
#include "circuit/ops/tip5_perm.h"
#include "circuit/preprocessing.h"
#include "circuit_test_support.h"
#include "hash/tip5_permutation.h"
#include "tip5_op_type.h"

namespace gq::circuit {
namespace {

using platform::ProverProfile;
using test::ext;

using test::kConfig;
using test::kTip5;

using Digest = std::vector<ExtField>;

// compress(l, r): lanes 0..4 of Tip5(l, r, 0^6).
Digest compress(const Digest& l, const Digest& r) {
  // Value-initialization zeroes the state, which supplies lanes 10 to 15; only the first ten are
  // written below.
  hash::Tip5State s{};
  for (std::size_t i = 0; i < 5; ++i) {
    // Only the c0 coordinate enters the hash, so a digest is five base field elements carried in
    // extension elements.
    s[i] = l[i].c0;
    s[5 + i] = r[i].c0;
  }
  s = hash::Tip5PlainPermutation::permute(s);
  Digest out;
  for (std::size_t i = 0; i < 5; ++i) out.emplace_back(s[i]);
  return out;
}

Digest random_digest(std::mt19937_64& rng) {
  Digest d;
  for (int i = 0; i < 5; ++i) d.push_back(ext(rng()));
  return d;
}

// The shape of what add_merkle_path_ops adds: per pending op, its new_start flag, its given lanes,
// its exposed outputs and whether it is a path step (bit from the index bits) or a mixing step.
struct StepShape {
  bool new_start;
  std::vector<std::size_t> given_lanes;
  std::size_t exposed;
};

// Reads the ops back from the builder before any build. An input lane counts as given when its
// group is not empty, and an output counts as exposed in the same way. Each pending op must carry
// Tip5PermParams, or std::get throws.
std::vector<StepShape> shapes(const CircuitBuilder& b) {
  std::vector<StepShape> out;
  for (const PendingNonPrimitiveOp& op : b.pending_ops()) {
    StepShape s{std::get<Tip5PermParams>(op.params).new_start, {}, 0};
    for (std::size_t lane = 0; lane < 16; ++lane) {
      if (!op.inputs[lane].empty()) s.given_lanes.push_back(lane);
    }
    for (const auto& g : op.outputs) s.exposed += g.empty() ? 0 : 1;
    out.push_back(s);
  }
  return out;
}

struct PathFixture {
  CircuitBuilder b;
  // Entry 0 is the leaf and entry k the digest mixed in before level k. An empty entry means no
  // mixing there, and the last entry is mixed in after the final step.
  std::vector<std::vector<ExprId>> levels;
  std::vector<ExprId> bits;
  std::vector<ExprId> cap;

  PathFixture(std::size_t path_len, std::vector<std::size_t> mix_levels,
              ProverProfile profile = ProverProfile::Specified)
      : b(profile) {
    enable_tip5_perm(b);
    // One entry more than there are index bits, to leave room for a final mixing digest.
    levels.resize(path_len + 1);
    levels[0] = b.alloc_private_inputs(5);
    // The allocation order is leaf, mixing digests as listed in mix_levels, then bits. make_run
    // fills its private values in this order.
    for (const std::size_t k : mix_levels) levels[k] = b.alloc_private_inputs(5);
    bits = b.alloc_private_inputs(path_len);
    cap = b.alloc_public_inputs(5);
    // Every private input is claimed by an ALU row.
    for (const auto& level : levels) {
      for (const ExprId x : level) b.mul(x, x);
    }
    // Puts the result of the check in the same class as the bit, so the two share one slot.
    for (const ExprId x : bits) b.connect(b.bool_check(x), x);
  }
  // Kept apart from the constructor so that a test can first damage levels or cap, or add another
  // op. The ids returned belong to the path steps only; mixing steps are not among them.
  std::expected<std::vector<NonPrimitiveOpId>, CircuitBuilderError> add() {
    return add_merkle_path_ops(b, kConfig, levels, bits, cap);
  }
};

// The range is half open: lanes(5, 10) gives 5 to 9, the right half of a compression.
std::vector<std::size_t> lanes(std::size_t from, std::size_t to) {
  std::vector<std::size_t> v;
  for (std::size_t i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST(MerklePathTest, ShapesOfThePartsExamples) {
  const auto leaf = lanes(0, 5);
  const auto mix = lanes(5, 10);
  struct Case {
    std::string name;
    std::size_t path_len;
    std::vector<std::size_t> mix_levels;
    std::vector<StepShape> expected;
    std::size_t ids;
  };
  // In the three-level case the first step is given the leaf in lanes 0 to 4, the second takes its
  // input from the chain and so is given nothing, the mixing step gets its digest in lanes 5 to 9,
  // and the last step exposes the five root lanes. That makes four ops but three ids. A path step
  // never lists lanes 5 to 9, because its sibling comes as private data.
  const std::vector<Case> cases{
      {"one level", 1, {}, {{true, leaf, 5}}, 1},
      {"three levels, mixing before level 2",
       3,
       {2},
       {{true, leaf, 0}, {false, {}, 0}, {false, mix, 0}, {false, {}, 5}},
       3},
      {"final mixing digest", 2, {2}, {{true, leaf, 0}, {false, {}, 0}, {false, mix, 5}}, 2},
      {"entry 1 with one level is a final mixing digest", 1, {1}, {{true, leaf, 0}, {false, mix, 5}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathFixture f(c.path_len, c.mix_levels);
    const auto ids = f.add();
    ASSERT_TRUE(ids.has_value()) << error_message(ids.error());
    EXPECT_EQ(ids->size(), c.ids);
    const auto got = shapes(f.b);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].new_start, c.expected[i].new_start);
      EXPECT_EQ(got[i].given_lanes, c.expected[i].given_lanes);
      EXPECT_EQ(got[i].exposed, c.expected[i].exposed);
    }
    // Path steps take their index bit, mixing steps the zero constant.
    std::size_t level = 0;
    for (std::size_t i = 0; i < f.b.pending_ops().size(); ++i) {
      // Input group 17 holds the direction bit of the op, after the 16 state lanes.
      const auto& bit_group = f.b.pending_ops()[i].inputs[17];
      ASSERT_EQ(bit_group.size(), 1u);
      // An op is a path step exactly when its id was returned. The level moves on only for those,
      // so a mixing step in between does not use up an index bit.
      if (level < f.bits.size() &&
          std::find(ids->begin(), ids->end(), f.b.pending_ops()[i].op_id) != ids->end()) {
        EXPECT_EQ(bit_group[0], f.bits[level++]);
      } else {
        EXPECT_EQ(bit_group[0], ExprId{0});
      }
    }
  }
}

TEST(MerklePathTest, DimensionChecks) {
  {
    // No index bits: only the connects of the leaf to the cap.
    PathFixture f(0, {});
    // Counted before add(), so that only the five connects from leaf to cap are measured.
    const std::size_t connects = f.b.connects().size();
    ASSERT_TRUE(f.add().has_value());
    EXPECT_TRUE(f.b.pending_ops().empty());
    EXPECT_EQ(f.b.connects().size(), connects + 5);
  }
  {
    PathFixture f(0, {});
    f.cap.pop_back();
    EXPECT_EQ(f.add().error(), CircuitBuilderError::invalid_dimension(5, 4));
  }
  {
    // The operations stay on the builder when the final check fails.
    PathFixture f(2, {});
    // The cap length matters only once the path is laid out, so the two path steps are already
    // pending when the error comes back.
    f.cap.pop_back();
    EXPECT_EQ(f.add().error(), CircuitBuilderError::invalid_dimension(5, 4));
    EXPECT_EQ(f.b.pending_ops().size(), 2u);
  }
  {
    PathFixture f(2, {});
    // Two index bits with a single level entry break the precondition on sizes. This ends the
    // process instead of returning an error, hence the death test.
    f.levels.resize(1);
    EXPECT_DEATH((void)f.add(), "index out of bounds");
  }
}

// A random path with mixing digests, verified natively and in the circuit; a wrong sibling fails.
struct PathRun {
  // Holds the leaf, the mixing digests and the index bits, in the fixture's allocation order.
  std::vector<ExtField> privates;
  std::vector<ExtField> publics;
  std::vector<Digest> siblings;
};

// Computes the root natively while drawing the digests. bit_values must hold at least path_len
// entries, as it is indexed by level.
PathRun make_run(std::mt19937_64& rng, std::size_t path_len, const std::vector<std::size_t>& mix_levels,
                 std::vector<std::uint64_t>& bit_values) {
  PathRun run;
  const Digest leaf = random_digest(rng);
  std::vector<Digest> mixing(path_len + 1);
  for (const std::size_t k : mix_levels) mixing[k] = random_digest(rng);
  Digest root = leaf;
  for (std::size_t k = 0; k < path_len; ++k) {
    // The mixing digest goes in before the sibling of the same level. Entry 0 is left out because
    // that place belongs to the leaf.
    if (k >= 1 && !mixing[k].empty()) root = compress(root, mixing[k]);
    const Digest sibling = random_digest(rng);
    run.siblings.push_back(sibling);
    // Bit 0 means the current node is the left input and the sibling the right one; bit 1 swaps
    // them.
    root = bit_values[k] == 0 ? compress(root, sibling) : compress(sibling, root);
  }
  if (!mixing[path_len].empty()) root = compress(root, mixing[path_len]);
  run.privates = leaf;
  for (const std::size_t k : mix_levels)
    run.privates.insert(run.privates.end(), mixing[k].begin(), mixing[k].end());
  for (const std::uint64_t b : bit_values) run.privates.push_back(ext(b));
  // The root is the public cap, so a run succeeds only if the circuit arrives at the same five
  // values.
  run.publics = root;
  return run;
}

// Returns the first error met, whether from setting inputs or from the run, so a caller can check
// its kind.
std::expected<Traces, CircuitError> run_path(const Circuit& c, const std::vector<NonPrimitiveOpId>& ids,
                                             const PathRun& run) {
  CircuitRunner runner(c);
  if (auto r = runner.set_public_inputs(run.publics); !r) return std::unexpected(r.error());
  if (auto r = runner.set_private_inputs(run.privates); !r) return std::unexpected(r.error());
  // Pairs ids and siblings by position, which works because both go from the leaf upwards. There
  // must be at least as many siblings as ids.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (auto r = runner.set_non_primitive_op_private_data(ids[k], run.siblings[k]); !r)
      return std::unexpected(r.error());
  }
  return std::move(runner).run();
}

TEST(MerklePathTest, RunsAgainstNativeCompressionInBothProfiles) {
  const std::size_t path_len = 4;
  const std::vector<std::size_t> mix_levels{2, 4};
  std::mt19937_64 rng(99);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::uint64_t> bit_values;
    for (std::size_t k = 0; k < path_len; ++k) bit_values.push_back(rng() & 1);
    // A separate generator for the digests. The run is made once per round and used under both
    // profiles, so their states can be compared.
    std::mt19937_64 run_rng(rng());
    const PathRun run = make_run(run_rng, path_len, mix_levels, bit_values);
    // Indexed by the profile's enum value, so the two profiles must have the values 0 and 1.
    std::vector<std::vector<ExtField>> permutation_inputs[2];
    for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
      SCOPED_TRACE(platform::profile_name(profile));
      PathFixture f(path_len, mix_levels, profile);
      const auto ids = f.add();
      ASSERT_TRUE(ids.has_value());
      // The builder is moved out here. The ids remain valid for the built circuit and are used for
      // both runs below.
      const Circuit c = test::build_or_die(std::move(f.b));
      const auto traces = run_path(c, *ids, run);
      ASSERT_TRUE(traces.has_value()) << error_message(traces.error());
      const auto* trace = find_tip5_trace(*traces, kConfig);
      ASSERT_NE(trace, nullptr);
      for (const auto& row : trace->rows())
        permutation_inputs[static_cast<int>(profile)].push_back(row.input_values);

      PathRun wrong = run;
      // One lane of the sibling at level 1 is off by one. This changes the computed root, which
      // then disagrees with the public cap, and the run must report a witness conflict.
      wrong.siblings[1][3] = wrong.siblings[1][3] + ext(1);
      const auto failed = run_path(c, *ids, wrong);
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error().kind, CircuitError::Kind::WitnessConflict);
    }
    // Both profiles permute exactly the same states.
    EXPECT_EQ(permutation_inputs[0], permutation_inputs[1]);
  }
}

// Per op of the Tip5 op type, its 66 preprocessed values.
std::vector<std::vector<ExtField>> tip5_groups(const TablePreprocessing& pre) {
  // As read below, entries 0 to 15 of a group flag the bound input lanes, 16 to 31 name the
  // witness of each lane, entries from 32 name output witnesses, entries from 48 flag exposed
  // outputs, and 64 and 65 are flag and witness of the bit. The length must be a multiple of 66,
  // or the last slice would run past the end.
  const auto& values = pre.npo_values.at(kTip5);
  std::vector<std::vector<ExtField>> groups;
  for (std::size_t i = 0; i < values.size(); i += 66)
    groups.emplace_back(values.begin() + i, values.begin() + i + 66);
  return groups;
}

TEST(MerklePathTest, HardenedPreprocessingBindsEveryChainedLane) {
  for (const ProverProfile profile : {ProverProfile::Specified, ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const bool hardened = profile == ProverProfile::Hardened;
    // Three levels with a digest mixed in before level 2. The normal op is added first, so it is
    // group 0 and the path starts at group 1.
    PathFixture f(3, {2}, profile);
    // A normal-mode op as well, for the bit binding.
    ASSERT_TRUE(add_tip5_perm(f.b, kConfig, true, {}).has_value());
    const auto ids = f.add();
    ASSERT_TRUE(ids.has_value());
    const Circuit c = test::build_or_die(std::move(f.b));
    const auto pre = collect_table_preprocessing(c);
    ASSERT_TRUE(pre.has_value()) << error_message(pre.error());
    const auto groups = tip5_groups(*pre);
    ASSERT_EQ(groups.size(), 5u);  // the normal op, path 0, path 1, mixing, path 2
    // The normal op: its bit is read from witness 0 when hardened.
    EXPECT_EQ(groups[0][64], ext(hardened));
    EXPECT_EQ(groups[0][65], ext(0));
    for (std::size_t op = 1; op < groups.size(); ++op) {
      SCOPED_TRACE(op);
      const auto& g = groups[op];
      const bool mixing = op == 3;
      for (std::size_t lane = 0; lane < 16; ++lane) {
        // Lanes 0 to 4 are given only to the first step, which gets the leaf; later steps chain
        // them, and they are bound only when hardened. Lanes 5 to 9 are bound only for the mixing
        // step, as a sibling stays private under both profiles. Lanes 10 to 15 are bound only when
        // hardened.
        bool bound;
        if (lane < 5) {
          bound = op == 1 || hardened;
        } else if (lane < 10) {
          bound = mixing;
        } else {
          bound = hardened;
        }
        EXPECT_EQ(g[lane], ext(bound)) << "lane " << lane;
      }
      if (hardened) {
        // Lanes 0..4 read the previous step's outputs; lanes 10..15 read witness 0.
        for (std::size_t j = 0; j < 5; ++j) {
          // Op 1 starts a new chain, and the op before it is the unrelated normal one, so there is
          // no link to compare.
          if (op > 1) {
            EXPECT_EQ(g[16 + j], groups[op - 1][32 + j]);
          }
          // When hardened, the next step reads these outputs through witnesses, so intermediate
          // steps have to expose them too.
          EXPECT_EQ(groups[op][48 + j], ext(1));
        }
        for (std::size_t lane = 10; lane < 16; ++lane) EXPECT_EQ(g[16 + lane], ext(0));
      } else {
        // Only the last step exposes outputs.
        for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(g[48 + j], ext(op == 4));
      }
      // The bit is bound under both profiles, for the mixing step as well, where it is the zero
      // constant.
      EXPECT_EQ(g[64], ext(1));
    }
  }
}

}  // namespace
}  // namespace gq::circuit
