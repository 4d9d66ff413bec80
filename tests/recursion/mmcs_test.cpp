// In-circuit Merkle verification against the native mixed-matrix commitment scheme: openings of
// native trees pass with the right siblings and fail with a wrong sibling or value; cap and
// shape errors fail the build; the sponge's operation count; the hardened wiring of its lanes.

#include <gtest/gtest.h>

#include <any>
#include <random>
#include <variant>

#include "circuit/circuit_test_support.h"
#include "circuit/ops/tip5_perm.h"
#include "field/log2.h"
#include "hash/merkle_tree_mmcs.h"
#include "recursion_test_support.h"
#include "recursion/mmcs.h"

namespace gq::recursion {
namespace {

using test::permutations;
using test::tip5_builder;

using circuit::ExtField;
using circuit::Tip5PermParams;
using field::BinomialExtension;
using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

// With this configuration the tests below expect 16 lanes, of which 10 take input, and digests of
// 5 elements.
const PermOpConfig tip5 = circuit::Tip5Config::goldilocks_w16_r5();



// The generator is taken by reference, so successive matrices continue one random stream and
// differ from each other. Only the width is handed to the matrix; the height follows from the
// number of values.
Matrix random_matrix(std::mt19937_64& rng, std::size_t height, std::size_t width) {
  std::vector<Goldilocks> v(height * width);
  for (auto& x : v) x = Goldilocks(rng());
  return Matrix(std::move(v), width);
}

// A circuit checking one opening of a native batch, with its inputs and the ids of its path
// operations.
struct OpeningCircuit {
  circuit::Circuit circuit;
  // One id per path step, in the order of the native proof's siblings; run_opening pairs the two
  // lists by position.
  PathOpIds ids;
  // The cap digests, entry after entry, five values each, in the order their targets were
  // allocated.
  std::vector<ExtField> publics;
  // The index bits come first, then the opened rows in matrix order. The last element is therefore
  // the last value of the last matrix's row, which the tests alter to fake an opening.
  std::vector<ExtField> privates;
};

// Inputs are matched to targets by position, so every allocation here is paired with a push of the
// same number of values in the same order. An error from the verification is handed back to the
// caller, while a failed build is recorded as a test failure.
std::expected<OpeningCircuit, circuit::CircuitBuilderError> opening_circuit(
    CircuitBuilder b, const hash::Tip5Mmcs::Cap& cap, std::span<const field::Dimensions> dims, std::size_t index,
    std::size_t bits, const hash::Tip5Mmcs::Opening& opening) {
  OpeningCircuit out;
  std::vector<std::vector<ExprId>> cap_targets;
  for (const auto& d : cap.cap) {
    cap_targets.push_back(b.alloc_public_inputs(5));
    for (const Goldilocks& x : d) out.publics.emplace_back(x);
  }
  std::vector<ExprId> index_bits = b.alloc_private_inputs(bits);
  // Bits go in from the lowest up: index 5 with 4 bits gives 1, 0, 1, 0.
  for (std::size_t i = 0; i < bits; ++i) out.privates.push_back(circuit::base_value((index >> i) & 1));
  std::vector<std::vector<ExprId>> rows;
  for (const auto& row : opening.opened_values) {
    rows.push_back(b.alloc_private_inputs(row.size()));
    for (const Goldilocks& x : row) out.privates.emplace_back(x);
  }
  // The cap targets are public inputs, so the digest computed along the path has to match the
  // given cap when the circuit runs.
  auto ids = verify_batch_openings_paths_circuit(b, tip5, cap_targets, dims, index_bits, rows);
  if (!ids) return std::unexpected(ids.error());
  out.ids = *ids;
  auto built = std::move(b).build();
  EXPECT_TRUE(built.has_value());
  out.circuit = std::move(*built);
  return out;
}

// Sibling digests are not circuit inputs: they are attached to the path operations by id before
// the run. The private inputs are a separate argument, so a caller can change a value and reuse
// the same built circuit.
std::expected<circuit::Traces, circuit::CircuitError> run_opening(const OpeningCircuit& c,
                                                                  std::span<const hash::Tip5Digest> siblings,
                                                                  std::vector<ExtField> privates) {
  circuit::CircuitRunner runner(c.circuit);
  EXPECT_TRUE(runner.set_public_inputs(c.publics).has_value());
  EXPECT_TRUE(runner.set_private_inputs(privates).has_value());
  // The loop below indexes the siblings by operation, so both lists must have the same length.
  EXPECT_EQ(siblings.size(), c.ids.size());
  for (std::size_t i = 0; i < c.ids.size(); ++i) {
    std::vector<ExtField> data;
    for (const Goldilocks& x : siblings[i]) data.emplace_back(x);
    // The data travels in a std::any holding a vector of extension elements, which is why each
    // base-field element of the digest is lifted first.
    EXPECT_TRUE(runner.set_non_primitive_op_private_data(c.ids[i], std::any(data)).has_value());
  }
  return std::move(runner).run();
}

TEST(MmcsCircuit, NativeOpeningsVerifyAndTamperedOnesFail) {
  struct Case {
    const char* name;
    std::vector<field::Dimensions> dims;
    // The base-2 logarithm of the number of cap entries: 2 stands for a cap of four, 3 for a cap
    // of eight.
    std::size_t cap_height;
  };
  // Dimensions are written as width, then height. The cases cover matrices that join the path
  // above the leaves, a tallest matrix that is not listed first, and heights that are not powers
  // of two.
  const Case cases[] = {
      {"one matrix", {{3, 64}}, 0},
      {"four heights, cap of four", {{3, 64}, {2, 64}, {5, 16}, {1, 4}}, 2},
      {"heights out of order, cap of eight", {{1, 16}, {4, 128}, {2, 32}}, 3},
      {"heights 1000 and 250", {{2, 1000}, {3, 250}}, 0},
  };
  // A fixed seed keeps the matrices the same from run to run, so a failure can be repeated.
  std::mt19937_64 rng(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Matrix> matrices;
    std::size_t tallest = 0;
    for (const auto& d : c.dims) {
      matrices.push_back(random_matrix(rng, d.height, d.width));
      tallest = std::max(tallest, d.height);
    }
    const hash::Tip5Mmcs mmcs(c.cap_height);
    const auto [cap, tree] = mmcs.commit(matrices);
    // Rounding up matters for the last case: 1000 rows need 10 bits, since 9 reach only 512.
    const std::size_t bits = field::log2_ceil(tallest);
    // The first row, one inside and the last row are opened; for 1000 rows these are 0, 333 and
    // 999.
    for (const std::size_t index : {std::size_t{0}, tallest / 3, tallest - 1}) {
      SCOPED_TRACE(index);
      const auto opening = mmcs.open_batch(index, tree);
      // The native verifier must accept the opening first; otherwise a failing circuit would say
      // nothing about the circuit itself.
      ASSERT_TRUE(mmcs.verify_batch(cap, c.dims, index, opening).has_value());
      auto oc = opening_circuit(tip5_builder(), cap, c.dims, index, bits, opening);
      ASSERT_TRUE(oc.has_value()) << circuit::error_message(oc.error());
      // The path stops at the cap, so a tallest height of 128 with a cap of eight takes 7 - 3 = 4
      // steps.
      EXPECT_EQ(oc->ids.size(), opening.opening_proof.size());
      EXPECT_TRUE(run_opening(*oc, opening.opening_proof, oc->privates).has_value());

      auto siblings = opening.opening_proof;
      // Taking the last sibling needs a non-empty path, and a path is empty when the cap is as
      // tall as the tree.
      if (!siblings.empty()) {
        // The last sibling belongs to the step just below the cap. Changing one of its five
        // elements alters the final digest, and the run stops when that digest meets the public
        // cap entry.
        siblings.back()[1] += Goldilocks::one();
        auto run = run_opening(*oc, siblings, oc->privates);
        ASSERT_FALSE(run.has_value());
        EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict);
      }
      auto privates = oc->privates;
      // This changes the last matrix's row while the siblings stay correct. In the cases with
      // several heights that matrix is shorter than the tallest, so rows that join above the
      // leaves are shown to be bound too.
      privates.back() += ExtField::one();
      auto run = run_opening(*oc, opening.opening_proof, privates);
      ASSERT_FALSE(run.has_value());
      EXPECT_EQ(run.error().kind, circuit::CircuitError::Kind::WitnessConflict);
    }
  }
}

// These errors must appear while the circuit is being built, before any values exist. Comparing
// the whole error, not just its kind, also fixes the order of the expected and actual numbers in
// it.
TEST(MmcsCircuit, CapAndShapeErrors) {
  using E = circuit::CircuitBuilderError;
  struct Case {
    const char* name;
    std::size_t cap_entries;
    std::size_t entry_len;
    std::vector<field::Dimensions> dims;
    std::size_t bits;
    E expected;
  };
  // The limits follow from the bits: 4 bits mean 2^4 = 16 leaves, so the tallest matrix must have
  // exactly 16 rows, and a cap of 32 = 2^5 entries is one level too tall. With four cap entries, a
  // matrix of 2 rows would lie above the layer where the path ends.
  const Case cases[] = {
      {"empty cap", 0, 5, {{1, 16}}, 4, E::invalid_merkle_cap("empty commitment cap")},
      {"cap of three", 3, 5, {{1, 16}}, 4, E::invalid_merkle_cap("commitment cap entry count 3 is not a power of two")},
      {"cap of twelve", 12, 5, {{1, 16}}, 4, E::invalid_merkle_cap("commitment cap entry count 12 is not a power of two")},
      {"cap entry of four", 2, 4, {{1, 16}}, 4, E::invalid_dimension(5, 4)},
      {"cap entry of six", 2, 6, {{1, 16}}, 4, E::invalid_dimension(5, 6)},
      {"cap taller than the bits", 32, 5, {{1, 16}}, 4,
       E::invalid_merkle_cap("commitment cap height 5 exceeds index bit length 4")},
      {"matrix taller than the bits", 1, 5, {{1, 32}}, 4, E::invalid_dimension(16, 32)},
      {"no matrix at the leaf level", 1, 5, {{1, 8}}, 4, E::invalid_dimension(16, 8)},
      {"matrix above the cap layer", 4, 5, {{1, 16}, {1, 2}}, 4, E::invalid_dimension(4, 2)},
      {"rows for another batch size", 1, 5, {{1, 16}, {1, 16}}, 4, E::wrong_batch_size(2, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CircuitBuilder b = tip5_builder();
    std::vector<std::vector<ExprId>> cap;
    for (std::size_t i = 0; i < c.cap_entries; ++i) cap.push_back(b.alloc_public_inputs(c.entry_len));
    const auto bits = b.alloc_private_inputs(c.bits);
    std::vector<std::vector<ExprId>> rows;
    // The batch-size case gets a single row for its two matrices; the others get one row per
    // matrix, so their rows do not cause a batch-size error.
    for (std::size_t m = 0; m < (c.expected.kind == E::Kind::WrongBatchSize ? 1 : c.dims.size()); ++m)
      rows.push_back(b.alloc_private_inputs(c.dims[m].width));
    auto ids = verify_batch_openings_paths_circuit(b, tip5, cap, c.dims, bits, rows);
    ASSERT_FALSE(ids.has_value());
    EXPECT_EQ(ids.error(), c.expected) << circuit::debug_string(ids.error());
  }
}

TEST(MmcsCircuit, CapSelection) {
  CircuitBuilder b = tip5_builder();
  std::vector<std::vector<ExprId>> one{b.alloc_public_inputs(5)};
  // A cap of one entry needs no selection, so the targets must come back unchanged and the
  // expression count must not grow.
  const std::size_t before = b.exprs().size();
  EXPECT_EQ(select_cap_entry_circuit(b, one, {}), one[0]);
  EXPECT_EQ(b.exprs().size(), before);
  std::vector<std::vector<ExprId>> cap;
  std::vector<ExtField> publics;
  for (std::size_t i = 0; i < 16; ++i) {
    cap.push_back(b.alloc_public_inputs(5));
    // Element v of entry i is 100 * i + v, which makes the source of each result readable: 503 can
    // only be element 3 of entry 5.
    for (std::size_t v = 0; v < 5; ++v) publics.push_back(circuit::base_value(100 * i + v));
  }
  const auto bits = b.alloc_private_inputs(4);
  const auto entry = select_cap_entry_circuit(b, cap, bits);
  const auto circuit = circuit::test::build_or_die(std::move(b));
  // These indexes have all bits clear, mixed bits (1, 0, 1, 0 from the lowest) and all bits set.
  for (const std::size_t index : {0u, 5u, 15u}) {
    std::vector<ExtField> privates;
    for (std::size_t i = 0; i < 4; ++i) privates.push_back(circuit::base_value((index >> i) & 1));
    // The five targets of the one-entry cap were allocated first on the same builder, so they
    // still need values ahead of the sixteen entries, even though no selected result depends on
    // them.
    std::vector<ExtField> all(5, ExtField::zero());
    all.insert(all.end(), publics.begin(), publics.end());
    auto traces = circuit::test::run_circuit(circuit, all, privates);
    ASSERT_TRUE(traces.has_value());
    for (std::size_t v = 0; v < 5; ++v)
      EXPECT_EQ(circuit::test::value_of(circuit, *traces, entry[v]), circuit::base_value(100 * index + v));
  }
}

// At 10 lanes per chunk, 25 values split into 10, 10 and 5, which makes three permutations. The
// short last chunk is where the wiring of unused lanes matters most.
TEST(MmcsCircuit, SpongeChunksAndHardenedWiring) {
  for (const auto profile : {platform::ProverProfile::Specified, platform::ProverProfile::Hardened}) {
    SCOPED_TRACE(platform::profile_name(profile));
    const bool hardened = profile == platform::ProverProfile::Hardened;
    CircuitBuilder b = tip5_builder(profile);
    const auto values = b.alloc_public_inputs(25);
    auto digest = hash_values_circuit(b, tip5, values, false, false);
    ASSERT_TRUE(digest.has_value());
    // The call returns ten outputs, although a digest has five elements; the comparison with the
    // native hash at the end reads the first five.
    ASSERT_EQ(digest->size(), 10u);
    const auto perms = permutations(b);
    ASSERT_EQ(perms.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      const auto& op = *perms[c];
      // Only the first chunk starts a fresh state; the later ones continue from the permutation
      // before them.
      EXPECT_EQ(std::get<Tip5PermParams>(op.params).new_start, c == 0);
      const std::size_t len = c < 2 ? 10 : 5;
      // Each used lane takes exactly one expression; the last chunk puts values 20 to 24 on lanes
      // 0 to 4.
      for (std::size_t lane = 0; lane < len; ++lane) EXPECT_EQ(op.inputs[lane], std::vector<ExprId>{values[10 * c + lane]});
      for (std::size_t lane = len; lane < 16; ++lane) {
        // Lanes without input stay unwired in this profile. The digest still equals the native
        // one, so the state is carried on without explicit wires.
        if (!hardened) {
          EXPECT_TRUE(op.inputs[lane].empty()) << lane;
        } else if (c == 0) {
          // The first permutation has no predecessor, so its lanes 10 to 15 are tied to expression
          // 0 instead of being left open.
          EXPECT_EQ(op.inputs[lane], std::vector<ExprId>{ExprId{0}}) << lane;
        } else {
          // Unfilled lanes are tied to the previous permutation's outputs. In the last chunk this
          // covers lanes 5 to 9 as well as 10 to 15, because new values replace just the lanes
          // they fill.
          EXPECT_EQ(op.inputs[lane], perms[c - 1]->outputs[lane]) << lane;
        }
      }
      // Rate outputs always; capacity outputs of every chunk but the last only when hardened.
      for (std::size_t lane = 10; lane < 16; ++lane)
        EXPECT_EQ(op.outputs[lane].empty(), !hardened || c == 2) << lane;
    }
    // Both profiles hash to the native sponge's digest.
    std::vector<ExtField> publics;
    std::vector<Goldilocks> native;
    for (std::size_t i = 0; i < 25; ++i) {
      // The values i * i + 3 are all different (3, 4, 7, up to 579), so mixing up two lanes
      // changes the input to the hash.
      native.push_back(Goldilocks(i * i + 3));
      publics.emplace_back(native.back());
    }
    const auto circuit = circuit::test::build_or_die(std::move(b));
    auto traces = circuit::test::run_circuit(circuit, publics);
    ASSERT_TRUE(traces.has_value());
    const hash::Tip5Digest expected = hash::tip5_sponge_hash<hash::Tip5Permutation>(native);
    for (std::size_t v = 0; v < 5; ++v)
      EXPECT_EQ(circuit::test::value_of(circuit, *traces, (*digest)[v]), ExtField(expected[v]));
  }
}

// A commit-phase row holds extension elements, but the native tree hashes their base-field limbs.
// The circuit gets 8 whole elements and must hash them as the same 16 limbs in the same order.
TEST(MmcsCircuit, CommitPhaseRowsHashAsTheirLimbs) {
  std::mt19937_64 rng(23);
  std::vector<BinomialExtension> values(8 * 16);
  for (auto& v : values) v = {Goldilocks(rng()), Goldilocks(rng())};
  const hash::Tip5Mmcs mmcs(1);
  const auto [cap, tree] = mmcs.commit_ext_matrices({field::RowMajorMatrix<BinomialExtension>(values, 8)});
  const std::size_t index = 11;
  const auto opening = mmcs.open_batch_ext(index, tree);
  // Values are stored row by row, 8 to a row, so row 11 covers positions 88 to 95.
  std::vector<BinomialExtension> row(values.begin() + 8 * index, values.begin() + 8 * (index + 1));
  const field::Dimensions dims{8, 16};
  ASSERT_TRUE(mmcs.verify_batch_ext(cap, std::span(&dims, 1), index, std::span(&row, 1), opening.opening_proof).has_value());

  CircuitBuilder b = tip5_builder();
  std::vector<ExtField> publics;
  std::vector<std::vector<ExprId>> cap_targets;
  for (const auto& d : cap.cap) {
    cap_targets.push_back(b.alloc_public_inputs(5));
    for (const Goldilocks& x : d) publics.emplace_back(x);
  }
  const auto bits = b.alloc_private_inputs(4);
  std::vector<ExtField> privates;
  for (std::size_t i = 0; i < 4; ++i) privates.push_back(circuit::base_value((index >> i) & 1));
  const std::vector<std::vector<ExprId>> rows{b.alloc_private_inputs(8)};
  privates.insert(privates.end(), row.begin(), row.end());
  // The count is taken before the call so that the difference below covers only what the
  // verification adds.
  const std::size_t before = permutations(b).size();
  auto ids = verify_commit_phase_paths_circuit(b, tip5, cap_targets, std::span(&dims, 1), bits, rows);
  ASSERT_TRUE(ids.has_value());
  // 16 limbs: two sponge permutations, then one per path level (cap height 1 leaves 3).
  EXPECT_EQ(permutations(b).size() - before, 2u + 3u);
  // The structure takes copies of the input lists, so changing the local private values afterwards
  // leaves it untouched.
  OpeningCircuit oc{circuit::test::build_or_die(std::move(b)), *ids, publics, privates};
  EXPECT_TRUE(run_opening(oc, opening.opening_proof, privates).has_value());
  // Only the second limb of the last element changes. The run must still fail, which shows that
  // both limbs enter the hash.
  privates.back() += ExtField(Goldilocks::zero(), Goldilocks::one());
  EXPECT_FALSE(run_opening(oc, opening.opening_proof, privates).has_value());
}

}  // namespace
}  // namespace gq::recursion
