/*
 * A commit views its matrices as base-field rows, hashes the tallest into layer 0, compresses
 * layer by layer while shorter matrices join at their depth, and copies the cap from a layer near
 * the top. An opening climbs the stored layers and collects siblings; verification repeats that
 * climb from rows and siblings alone. Both sides must agree on the stable tallest-first order, the
 * depth at which a matrix joins and the node form C(C(left, right), leaf), so changing one means
 * changing the other. Heights are checked first because the later index arithmetic relies on them.
 */
#pragma once
// The generic commit, opening and verification of merkle_tree_mmcs.h. Included by
// merkle_tree_mmcs.cpp, which instantiates the three configurations.

#include <algorithm>
#include <bit>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "hash/detail/mmcs_layout.h"
#include "hash/merkle_tree_mmcs.h"
#include "platform/check_format.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::hash {

namespace detail {

inline constexpr const char* merkle_log_target = "qn_merkle_tree::merkle_tree";

// Indices of the matrices ordered tallest first; equal heights keep their given order.
inline std::vector<std::size_t> sorted_by_height(std::span<const std::size_t> heights) {
  // Returns positions, not heights: {4, 8, 4} gives {1, 0, 2}. Stability matters because rows of
  // equal height are hashed as one concatenation, so swapping two matrices would change the leaf.
  std::vector<std::size_t> order(heights.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return heights[a] > heights[b]; });
  return order;
}

// The leaf of row `index` over a group of matrices: H over their rows, concatenated in order.
template <MerkleHasher H>
typename H::Digest hash_row_group(std::span<const field::MatrixView<field::Goldilocks>> group, std::size_t index) {
  typename H::LeafHasher hasher;
  // In a valid batch the group's height equals the number of rows or nodes being hashed, so the
  // modulo leaves `index` as it is.
  for (const auto& m : group) hasher.absorb(m.row_slice(index % m.height()));
  return hasher.finish();
}

// Rows per task such that a task hashes at least a few thousand values.
inline std::size_t rows_per_task(std::span<const field::MatrixView<field::Goldilocks>> group) {
  std::size_t width = 0;
  for (const auto& m : group) width += m.width();
  // The inner max avoids dividing by zero for an empty group, the outer one keeps a very wide row
  // in a task of its own: width 100 gives 40 rows, width 5000 gives 1.
  return std::max<std::size_t>(1, 4096 / std::max<std::size_t>(width, 1));
}

// out[r] = the leaf of row r over the group, in parallel; batched hashers take whole batches of
// rows per call.
template <MerkleHasher H>
void hash_group_rows(std::span<const field::MatrixView<field::Goldilocks>> group,
                     std::span<typename H::Digest> out) {
  if constexpr (BatchMerkleHasher<H>) {
    // Rounded up to a multiple of the batch size so that a full chunk splits into whole batches:
    // 40 rows with a batch of 16 become 48.
    const std::size_t rows = (rows_per_task(group) + H::batch_rows - 1) / H::batch_rows * H::batch_rows;
    platform::parallel_chunks(out.size(), rows, [&](std::size_t, std::size_t lo, std::size_t hi) {
      H::hash_rows(group, lo, out.subspan(lo, hi - lo));
    });
  } else {
    platform::parallel_for_ranges(0, out.size(), rows_per_task(group), [&](std::size_t lo, std::size_t hi) {
      for (std::size_t r = lo; r < hi; ++r) out[r] = hash_row_group<H>(group, r);
    });
  }
}

// out[j] = C(prev[2 j], prev[2 j + 1]), then C(that, leaf of row j over the group) when the group
// is not empty; in parallel.
template <MerkleHasher H>
void compress_layer(std::span<const typename H::Digest> prev,
                    std::span<const field::MatrixView<field::Goldilocks>> group,
                    std::span<typename H::Digest> out) {
  using Digest = typename H::Digest;
  // Without rows to hash, a node costs one compression, so the task size is a fixed node count;
  // otherwise the row width decides it.
  const std::size_t grain = group.empty() ? 256 : rows_per_task(group);
  if constexpr (BatchMerkleHasher<H>) {
    const std::size_t nodes = (grain + H::batch_rows - 1) / H::batch_rows * H::batch_rows;
    platform::parallel_chunks(out.size(), nodes, [&](std::size_t, std::size_t lo, std::size_t hi) {
      const std::span<Digest> part = out.subspan(lo, hi - lo);
      // Nodes lo to hi - 1 read prev[2 lo] to prev[2 hi - 1], so nodes 3 and 4 read entries 6 to
      // 9. `prev` must hold at least twice as many digests as `out`.
      H::compress_pairs(prev.subspan(2 * lo, 2 * part.size()), part);
      // Leaves only this chunk's lambda; `part` already holds the finished nodes.
      if (group.empty()) return;
      std::vector<Digest> leaves(part.size()), pairs(2 * part.size());
      H::hash_rows(group, lo, leaves);
      // Interleaves node and leaf as left and right inputs of a second compression. `pairs` holds
      // copies, so writing the results into `part` cannot overwrite input still to be read.
      for (std::size_t j = 0; j < part.size(); ++j) {
        pairs[2 * j] = part[j];
        pairs[2 * j + 1] = leaves[j];
      }
      H::compress_pairs(pairs, part);
    });
  } else {
    platform::parallel_for_ranges(0, out.size(), grain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t j = lo; j < hi; ++j) {
        // Must give the same node as the batched branch: children first, then the leaf on the
        // right.
        Digest node = H::compress(prev[2 * j], prev[2 * j + 1]);
        if (!group.empty()) node = H::compress(node, hash_row_group<H>(group, j));
        out[j] = node;
      }
    });
  }
}

// Result of a build before it becomes a MerkleTree. It holds no matrices, so the same type serves
// base and extension commits, which add their own.
template <MerkleHasher H>
struct BuiltTree {
  std::vector<std::vector<typename H::Digest>> digest_layers;
  std::vector<std::size_t> layer_arities;
  MerkleCap<typename H::Digest> cap;
};

// Checks the heights of a batch (aborting like the commit) and returns the tallest.
inline std::size_t checked_max_height(std::span<const std::size_t> heights, std::size_t cap_height) {
  // An empty range has no maximum to dereference, so an empty batch counts as height 0 and fails
  // the check below.
  const std::size_t max_height = heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
  GQ_CHECK(max_height > 0, "all matrices have height 0");
  // With tallest height 5, a height of 3 passes, since bits_reduced is 1 and (4 >> 1) + 1 = 3; a
  // height of 4 has the same bits_reduced and is refused.
  if (auto bad = first_incompatible_height(heights, max_height, cap_height))
    platform::invariant_failed("{}", error_message(MmcsError(*bad)));
  return max_height;
}

inline void log_dimensions(std::span<const field::Dimensions> dimensions) {
  if (platform::log_enabled(platform::LogLevel::Debug)) {
    std::string dims;
    for (const auto& d : dimensions) dims += fmt::format("{}{}x{}", dims.empty() ? "" : ", ", d.width, d.height);
    GQ_EVENT(Debug, merkle_log_target, "dimensions=[{}]", dims);
  }
}

// The first layer padded to even length (the leaf digests of `max_height` rows come after).
template <class Digest>
std::vector<Digest> first_layer(std::size_t max_height) {
  // A single row is already the root and gets no padding: 5 rows give 6 entries, 4 give 4, 1 gives
  // 1.
  return std::vector<Digest>(max_height + (max_height > 1 && max_height % 2 == 1 ? 1 : 0));
}

// Every layer above the first (`tree.digest_layers` holds it), each compressing the one below
// and hashing in group(depth), the matrices of that depth; then the cap.
template <MerkleHasher H, class Groups>
void finish_tree(BuiltTree<H>& tree, Groups&& group, std::size_t cap_height) {
  using Digest = typename H::Digest;
  // For 5 rows the stored sizes are 6, 4, 2 and 1. Every layer of two or more has even length, so
  // halving drops no digest, and the root ends the loop.
  while (tree.digest_layers.back().size() >= 2) {
    // This reference points into `digest_layers`, which the push_back below may reallocate, so it
    // must not be read after the push.
    const std::vector<Digest>& prev = tree.digest_layers.back();
    const std::size_t n = prev.size() / 2;
    // Depth counts from the root: for 5 rows n is 3, 2, 1 and the depths are 2, 1, 0. Groups are
    // thus asked for tallest first, as the cursor in build_tree needs.
    const auto matrices = group(field::log2_ceil(n));
    std::vector<Digest> layer(n + (prev.size() >= 4 && n % 2 == 1 ? 1 : 0));
    // Only the first n entries are written; a padding entry keeps its value-initialised digest.
    compress_layer<H>(prev, matrices, std::span(layer).first(n));
    tree.digest_layers.push_back(std::move(layer));
    tree.layer_arities.push_back(2);
  }
  const std::size_t layers = tree.digest_layers.size();
  // A cap height beyond the tree falls back to layer 0. With layers of 6, 4, 2 and 1, cap height 1
  // selects the layer of 2, while cap height 9 gives c = 3 and k = min(6, 8) = 6, which the check
  // below rejects.
  const std::size_t c = std::min(cap_height, layers - 1);
  const std::vector<Digest>& cap_layer = tree.digest_layers[layers - 1 - c];
  const std::size_t k = std::min(cap_layer.size(), std::size_t{1} << c);
  GQ_CHECK(std::has_single_bit(k), "assertion failed: cap.len().is_power_of_two()");
  tree.cap.cap.assign(cap_layer.begin(), cap_layer.begin() + static_cast<std::ptrdiff_t>(k));
}

// Builds every layer and the cap over the base-field views of the committed matrices.
template <MerkleHasher H>
BuiltTree<H> build_tree(std::span<const field::MatrixView<field::Goldilocks>> views, std::size_t cap_height) {
  std::vector<std::size_t> heights;
  std::vector<field::Dimensions> dimensions;
  for (const auto& v : views) {
    heights.push_back(v.height());
    dimensions.push_back(v.dimensions());
  }
  // Runs before any hashing; the grouping and row indexing below depend on the heights it has
  // accepted.
  const std::size_t max_height = checked_max_height(heights, cap_height);

  BuiltTree<H> tree;
  GQ_SPAN(Debug, merkle_log_target, "build merkle tree");
  log_dimensions(dimensions);
  const std::vector<std::size_t> order = sorted_by_height(heights);
  std::vector<field::MatrixView<field::Goldilocks>> sorted;
  for (std::size_t i : order) sorted.push_back(views[i]);
  std::size_t used = 0;
  // A cursor over the sorted views: each call takes the matching run at the front and never goes
  // back. The returned spans point into `sorted`, which must stay unchanged until the tree is
  // finished.
  auto take_group = [&](auto matches) {
    const std::size_t first = used;
    while (used < sorted.size() && matches(sorted[used].height())) ++used;
    return std::span<const field::MatrixView<field::Goldilocks>>(sorted).subspan(first, used - first);
  };
  {
    GQ_SPAN(Debug, merkle_log_target, "first digest layer");
    const auto group = take_group([&](std::size_t h) { return h == max_height; });
    auto layer = first_layer<typename H::Digest>(max_height);
    hash_group_rows<H>(group, std::span(layer).first(max_height));
    tree.digest_layers.push_back(std::move(layer));
  }
  // With heights 8, 4, 4 and 2, depth 2 takes both matrices of height 4, depth 1 the one of height
  // 2, and depth 0 gets an empty span, meaning plain compression.
  finish_tree(
      tree,
      [&](std::size_t depth) { return take_group([&](std::size_t h) { return field::log2_ceil(h) == depth; }); },
      cap_height);
  // A matrix the cursor never reached would be absent from every digest, and the cap would say
  // nothing about its rows.
  GQ_CHECK(used == sorted.size(), "every matrix of a valid batch is hashed into its layer");
  return tree;
}

// The tree over a batch of one height from its leaf digests.
template <MerkleHasher H>
BuiltTree<H> build_tree_from_leaves(std::span<const field::Dimensions> dimensions,
                                    std::vector<typename H::Digest> leaves, std::size_t cap_height) {
  std::vector<std::size_t> heights;
  for (const auto& d : dimensions) heights.push_back(d.height);
  const std::size_t max_height = checked_max_height(heights, cap_height);
  // No rows are hashed above layer 0 here, so a shorter matrix would be left out of the tree.
  for (std::size_t h : heights) GQ_CHECK(h == max_height, "leaf digests of a batch of several heights");
  GQ_CHECK(leaves.size() == max_height, "leaf digests of a batch of several heights");

  BuiltTree<H> tree;
  GQ_SPAN(Debug, merkle_log_target, "build merkle tree from leaf digests");
  log_dimensions(dimensions);
  // Padding comes after the count check, which needs one digest per row: 5 leaves become 6, the
  // last value-initialised as in build_tree.
  leaves.resize(first_layer<typename H::Digest>(max_height).size());
  tree.digest_layers.push_back(std::move(leaves));
  finish_tree(tree, [](std::size_t) { return std::span<const field::MatrixView<field::Goldilocks>>(); },
              cap_height);
  return tree;
}

// One sibling per level from the leaf of row `index` up to the cap layer.
template <class Digest, class T>
std::vector<Digest> tree_opening_proof(const MerkleTree<Digest, T>& tree, std::size_t index, std::size_t cap_height,
                                       std::size_t max_height) {
  // Tests `dimensions` rather than `leaves`, since a tree built from leaf digests has no leaves
  // but can still supply siblings.
  GQ_CHECK(!tree.dimensions.empty(), "No committed matrices?");
  if (index >= max_height)
    platform::invariant_failed("index {} out of bounds for height {}", index, max_height);
  std::vector<Digest> proof;
  const std::size_t levels = opening_proof_length(tree.digest_layers.size() - 1, cap_height);
  std::size_t g = index;
  for (std::size_t l = 0; l < levels; ++l) {
    // Index 4 of 5 rows with cap height 0 collects entry 5 of layer 0, entry 3 of layer 1 and
    // entry 0 of layer 2. The first two are padding, which is why layers below the root need even
    // length.
    const std::size_t a = tree.layer_arities[l];
    const std::size_t pos = g % a;
    g /= a;
    for (std::size_t j = 0; j < a; ++j)
      if (j != pos) proof.push_back(tree.digest_layers[l][a * g + j]);
  }
  return proof;
}

// Rows are copied out in the caller's order, the order in which verification pairs them with
// `dimensions`. `to_base` turns a stored row into base values.
template <class Digest, class T, class ToBase>
BatchOpening<Digest> open_tree(const MerkleTree<Digest, T>& tree, std::size_t index, std::size_t cap_height,
                               std::size_t max_height, ToBase to_base) {
  BatchOpening<Digest> opening;
  opening.opening_proof = tree_opening_proof(tree, index, cap_height, max_height);
  // Checked after the proof is built, so an empty tree or an index out of range aborts with its
  // own message first.
  GQ_CHECK(tree.leaves.size() == tree.dimensions.size(), "the tree keeps no rows to open");
  const std::size_t log_max = field::log2_ceil(max_height);
  for (const auto& m : tree.leaves) {
    // A shorter matrix is opened at the row that joins the path at its depth: tallest 8, index 6
    // and height 2 give a shift of 3 - 1 = 2 and row 1.
    const std::size_t row = index >> (log_max - field::log2_ceil(m.height()));
    const std::span<const field::Goldilocks> values = to_base(m.row_slice(row));
    opening.opened_values.emplace_back(values.begin(), values.end());
  }
  return opening;
}

// Verification over base-value rows; widths count base values.
template <MerkleHasher H>
std::expected<void, MmcsError> verify_rows(const MerkleCap<typename H::Digest>& commitment,
                                           std::span<const field::Dimensions> dimensions, std::size_t index,
                                           std::span<const std::span<const field::Goldilocks>> rows,
                                           std::span<const typename H::Digest> proof, std::size_t cap_height) {
  using Digest = typename H::Digest;
  // The shape of the input is checked before any hashing, and the order of these checks decides
  // which error is returned when several apply.
  if (dimensions.size() != rows.size()) return std::unexpected(MmcsError::WrongBatchSize{});
  std::vector<std::size_t> heights;
  for (const auto& d : dimensions) heights.push_back(d.height);
  const std::size_t max_height = heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
  if (max_height == 0) return std::unexpected(MmcsError::EmptyBatch{});
  if (auto bad = first_incompatible_height(heights, max_height, cap_height)) return std::unexpected(*bad);
  // Equals the number of compressions in the committed tree, worked out from the heights alone: 5
  // rows give 3 steps, matching layers of 6, 4, 2 and 1.
  const std::size_t steps = field::log2_ceil(max_height);
  const std::size_t walk = opening_proof_length(steps, cap_height);
  if (proof.size() != walk) return std::unexpected(MmcsError::WrongHeight{walk, proof.size()});
  // The leaf hash sees only a concatenation, so without this check rows of 2 and 3 values could be
  // re-split as 3 and 2 with the same digest.
  for (std::size_t i = 0; i < dimensions.size(); ++i)
    if (rows[i].size() != dimensions[i].width)
      return std::unexpected(MmcsError::WrongWidth{i, dimensions[i].width, rows[i].size()});
  // Index 5 in a tree of 5 rows would address the padding digest, which belongs to no row.
  if (index >= max_height) return std::unexpected(MmcsError::IndexOutOfBounds{max_height, index});
  // The cap must be exactly the tree's cap layer: entries beyond it would ride along in the proof
  // without ever being checked, giving one commitment many encodings.
  if (commitment.cap.size() != cap_length(max_height, cap_height)) return std::unexpected(MmcsError::CapMismatch{});

  const std::vector<std::size_t> order = sorted_by_height(heights);
  std::size_t used = 0;
  // Counterpart of take_group: consumes the sorted order from the front and absorbs rows in the
  // sequence the commit hashed them.
  auto hash_group = [&](auto matches) {
    typename H::LeafHasher hasher;
    while (used < order.size() && matches(heights[order[used]])) hasher.absorb(rows[order[used++]]);
    return hasher.finish();
  };
  // Matrices are matched to layers by their padded height 2^clog2(h), compared as logarithms.
  Digest root = hash_group([&](std::size_t h) { return field::log2_ceil(h) == steps; });
  // The low bit tells whether the node is a left (0) or right (1) child. Index 6 is left, right,
  // right; stopping after two steps leaves 1, its position in a cap of two.
  std::size_t at = index;
  for (std::size_t s = 1; s <= walk; ++s) {
    const Digest& sibling = proof[s - 1];
    root = (at & 1) == 0 ? H::compress(root, sibling) : H::compress(sibling, root);
    at >>= 1;
    // steps - s is the depth that finish_tree passes to `group` for this layer. The test is needed
    // because hashing an empty group would still yield a digest and change the root.
    if (used < order.size() && field::log2_ceil(heights[order[used]]) == steps - s) {
      // Accepted heights of one depth are equal, so matching h exactly takes the whole group.
      const std::size_t h = heights[order[used]];
      root = H::compress(root, hash_group([&](std::size_t x) { return x == h; }));
    }
  }
  // The height check above leaves no matrix beyond the walk: every row has been hashed.
  GQ_CHECK(used == order.size(), "every opened matrix is bound by the walk");
  // The digest must match the entry at this position; occurring elsewhere in the cap is not
  // enough.
  if (at < commitment.cap.size() && commitment.cap[at] == root) return {};
  return std::unexpected(MmcsError::CapMismatch{});
}

}  // namespace detail

template <MerkleHasher H>
std::pair<typename MerkleTreeMmcs<H>::Cap, typename MerkleTreeMmcs<H>::BaseTree> MerkleTreeMmcs<H>::commit(
    std::vector<field::RowMajorMatrix<field::Goldilocks>> matrices) const {
  // The views point into `matrices`, which may therefore move into the tree only after the build,
  // and after their dimensions have been read.
  std::vector<field::MatrixView<field::Goldilocks>> views;
  for (const auto& m : matrices) views.push_back(m.as_view());
  detail::BuiltTree<H> built = detail::build_tree<H>(views, cap_height_);
  std::vector<field::Dimensions> dimensions;
  for (const auto& m : matrices) dimensions.push_back(m.dimensions());
  return {std::move(built.cap), BaseTree{std::move(matrices), std::move(built.digest_layers),
                                         std::move(built.layer_arities), std::move(dimensions)}};
}

template <MerkleHasher H>
std::pair<typename MerkleTreeMmcs<H>::Cap, typename MerkleTreeMmcs<H>::BaseTree> MerkleTreeMmcs<H>::commit_leaf_digests(
    std::vector<field::Dimensions> dimensions, std::vector<Digest> leaf_digests) const {
  // `dimensions` is lent to the build and moved afterwards. The tree gets empty `leaves`, which
  // open_tree refuses and opening_proof does not need.
  detail::BuiltTree<H> built = detail::build_tree_from_leaves<H>(dimensions, std::move(leaf_digests), cap_height_);
  return {std::move(built.cap),
          BaseTree{{}, std::move(built.digest_layers), std::move(built.layer_arities), std::move(dimensions)}};
}

template <MerkleHasher H>
std::vector<typename MerkleTreeMmcs<H>::Digest> MerkleTreeMmcs<H>::opening_proof(std::size_t index,
                                                                                const BaseTree& tree) const {
  return detail::tree_opening_proof(tree, index, cap_height_, get_max_height(tree));
}

template <MerkleHasher H>
std::pair<typename MerkleTreeMmcs<H>::Cap, typename MerkleTreeMmcs<H>::ExtTree> MerkleTreeMmcs<H>::commit_ext_matrices(
    std::vector<field::RowMajorMatrix<field::BinomialExtension>> matrices) const {
  std::vector<field::MatrixView<field::Goldilocks>> views;
  // Hashing sees each value as two coefficients, while the dimensions stored below still count
  // extension values.
  for (const auto& m : matrices) views.push_back(field::as_base_view(m.as_view()));
  detail::BuiltTree<H> built = detail::build_tree<H>(views, cap_height_);
  std::vector<field::Dimensions> dimensions;
  for (const auto& m : matrices) dimensions.push_back(m.dimensions());
  return {std::move(built.cap), ExtTree{std::move(matrices), std::move(built.digest_layers),
                                        std::move(built.layer_arities), std::move(dimensions)}};
}

template <MerkleHasher H>
typename MerkleTreeMmcs<H>::Opening MerkleTreeMmcs<H>::open_batch(std::size_t index, const BaseTree& tree) const {
  return detail::open_tree(tree, index, cap_height_, get_max_height(tree),
                           [](std::span<const field::Goldilocks> row) { return row; });
}

template <MerkleHasher H>
typename MerkleTreeMmcs<H>::Opening MerkleTreeMmcs<H>::open_batch_ext(std::size_t index, const ExtTree& tree) const {
  // The opening holds flattened coefficients, 6 for a row of width 3, whereas verify_batch_ext
  // takes rows of extension values.
  return detail::open_tree(tree, index, cap_height_, get_max_height(tree),
                           [](std::span<const field::BinomialExtension> row) { return field::as_base_slice(row); });
}

template <MerkleHasher H>
std::expected<void, MmcsError> MerkleTreeMmcs<H>::verify_batch(const Cap& commitment,
                                                               std::span<const field::Dimensions> dimensions,
                                                               std::size_t index, const Opening& opening) const {
  // These spans borrow the opening's vectors, so no row values are copied.
  std::vector<std::span<const field::Goldilocks>> rows(opening.opened_values.begin(), opening.opened_values.end());
  return detail::verify_rows<H>(commitment, dimensions, index, rows, opening.opening_proof, cap_height_);
}

template <MerkleHasher H>
std::expected<void, MmcsError> MerkleTreeMmcs<H>::verify_batch_ext(
    const Cap& commitment, std::span<const field::Dimensions> dimensions, std::size_t index,
    std::span<const std::vector<field::BinomialExtension>> opened_values, std::span<const Digest> opening_proof) const {
  std::vector<field::Dimensions> base_dimensions;
  // Doubled to match the flattened rows, so a WrongWidth error from here counts base values: width
  // 3 is reported as 6.
  for (const auto& d : dimensions) base_dimensions.push_back({2 * d.width, d.height});
  std::vector<std::span<const field::Goldilocks>> rows;
  for (const auto& row : opened_values) rows.push_back(field::as_base_slice(std::span(row)));
  return detail::verify_rows<H>(commitment, base_dimensions, index, rows, opening_proof, cap_height_);
}

}  // namespace gq::hash
