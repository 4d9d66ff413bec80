/*
 * Builds the circuit that checks one opening against a Merkle cap when the permutation state holds
 * four digests. Both entry points run through one template and differ in how opened rows become
 * sponge input. Dimensions, cap and index bits are first turned into a plan: level schedule, leaf
 * positions and selected cap entry. Then the injected groups are hashed, then the leaf group, and
 * last the path is walked. The order matters because path steps continue the state of the
 * preceding permutation, so the leaf hash has to come directly before the walk.
 */
#include "recursion/mmcs_four_to_one.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "circuit/ops/permutation_ops.h"
#include "platform/check.h"

namespace gq::recursion {

using circuit::ExtField;
using circuit::PermCall;
using Kind = CircuitBuilderError::Kind;

namespace {

// Unsuitable matrix heights and an empty batch are reported under the same kind as a wrong
// permutation shape, so a caller can tell them apart by the two texts alone.
CircuitBuilderError config_mismatch(std::string expected, std::string got) {
  return CircuitBuilderError::config_mismatch(Kind::Poseidon2ConfigMismatch, std::move(expected), std::move(got));
}

// Rounds a layer size above 1 up to a multiple of 4 (so 2 and 3 become 4).
std::size_t round_up_to_four(std::size_t l) { return l <= 1 ? l : (l + 3) / 4 * 4; }

// Must count bits exactly as the walk advances its own position, since the cap index starts where
// the path stops.
std::size_t consumed_bits(std::span<const FourToOneLevel> schedule) {
  std::size_t e = 0;
  for (const FourToOneLevel& level : schedule) e += level.arity == 4 ? 2 : 1;
  return e;
}

ExprId bit_or_zero(std::span<const ExprId> bits, std::size_t i, ExprId zero) { return i < bits.size() ? bits[i] : zero; }

// The order of `which` fixes the order in which values enter the sponge, so it must match the
// order used for the commitment.
std::vector<ExprId> concat_rows(std::span<const std::vector<ExprId>> rows, std::span<const std::size_t> which) {
  std::vector<ExprId> out;
  for (const std::size_t m : which) out.insert(out.end(), rows[m].begin(), rows[m].end());
  return out;
}

template <class HashGroup>
std::expected<PathOpIds, CircuitBuilderError> verify_four_to_one(CircuitBuilder& builder, const PermOpConfig& config,
                                                                  std::span<const std::vector<ExprId>> cap,
                                                                  std::span<const field::Dimensions> dimensions,
                                                                  std::span<const ExprId> index_bits,
                                                                  std::span<const std::vector<ExprId>> opened_rows,
                                                                  HashGroup hash_group) {
  // The plan's positions run over `dimensions` but are later used to index `opened_rows`, so
  // unequal sizes must be refused before any row is read.
  if (opened_rows.size() != dimensions.size())
    return std::unexpected(CircuitBuilderError::wrong_batch_size(dimensions.size(), opened_rows.size()));
  auto plan = check_mmcs_dimensions_circuit(builder, config, cap, dimensions, index_bits);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // Holds digests for the injecting levels alone, bottom first; the walk takes them in the same
  // order with its own counter.
  std::vector<std::vector<ExprId>> injections;
  for (const FourToOneLevel& level : plan->schedule) {
    if (level.injected.empty()) continue;
    auto d = hash_group(level.injected, false);
    if (!d) return std::unexpected(std::move(d.error()));
    injections.push_back(std::move(*d));
  }
  // Hashed after the injections: the first path step starts from the state the previous
  // permutation left, and that has to be the leaf state, not an injected one.
  auto leaf = hash_group(plan->leaf_group, true);
  if (!leaf) return std::unexpected(std::move(leaf.error()));
  return walk_four_to_one_path_circuit(builder, config, plan->schedule, index_bits, *leaf, injections, plan->cap_entry);
}

}  // namespace

std::size_t four_to_one_digest_len(const PermOpConfig& config) {
  return circuit::width_ext(config) - circuit::rate_ext(config);
}

// Simulates the layer sizes from the leaves up to the cap. With heights 8 and 2 and a cap of 1, l
// = 8 and t = 2, so nothing is skipped by joining four: l becomes 2, the height-2 matrix is
// injected, and l is rounded to 4. A second 4-ary level gives l = 1 and ends the loop. With
// heights 8 and 4 the first level is binary instead, stopping at 4 for the injection.
std::vector<FourToOneLevel> four_to_one_level_schedule(std::span<const field::Dimensions> dimensions,
                                                       std::size_t tallest_height, std::size_t cap_length) {
  const auto sorted = sort_matrices_by_height_desc(dimensions);
  const std::size_t top = padded_height(tallest_height);
  std::size_t cursor = 0;
  while (cursor < sorted.size() && padded_height(sorted[cursor].second.height) == top) ++cursor;

  std::vector<FourToOneLevel> schedule;
  std::size_t l = tallest_height <= 1 ? tallest_height : round_up_to_four(tallest_height);
  while (cap_length < l) {
    std::size_t arity = 2;
    if (l > 3) {
      // Padded size of the layer a 4-ary step would reach. A waiting matrix above it would be
      // jumped over, so the level falls back to two children. For l = 12, t is 4; a waiting height
      // 8 forces arity 2, giving l = 6, which pads to 8 and injects it.
      const std::size_t t = l < 8 ? 1 : padded_height(l / 4);
      arity = 4;
      for (std::size_t i = cursor; i < sorted.size(); ++i) {
        const std::size_t h = sorted[i].second.height;
        if (h > 1 && padded_height(h) > t) arity = 2;
      }
    }
    l /= arity;
    std::size_t injection_height = 1;
    if (l > 1) {
      // Taken before rounding, because rounding can move the size past a power of two: l = 2
      // injects matrices of padded height 2, although the layer then counts as 4.
      injection_height = padded_height(l);
      l = round_up_to_four(l);
    }
    FourToOneLevel level{arity, {}};
    if (cursor < sorted.size() && padded_height(sorted[cursor].second.height) == injection_height) {
      while (cursor < sorted.size() && padded_height(sorted[cursor].second.height) == injection_height) {
        level.injected.push_back(sorted[cursor].first);
        ++cursor;
      }
    }
    schedule.push_back(std::move(level));
  }
  return schedule;
}

std::expected<FourToOnePlan, CircuitBuilderError> check_mmcs_dimensions_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits) {
  if (!circuit::supports_four_to_one_mmcs(config)) {
    return std::unexpected(config_mismatch("width_ext == 4 * capacity_ext for 4-to-1 MMCS",
                                           fmt::format("width_ext = {}, capacity_ext = {}", circuit::width_ext(config),
                                                       four_to_one_digest_len(config))));
  }
  const std::size_t k = four_to_one_digest_len(config);
  auto h = check_commitment_cap_circuit(cap, index_bits.size(), k);
  if (!h) return std::unexpected(std::move(h.error()));
  const auto sorted = sort_matrices_by_height_desc(dimensions);
  if (sorted.empty()) return std::unexpected(config_mismatch("at least one non-empty matrix", "empty batch"));
  // Heights 8 and 5 both pad to 8 and are refused; 8 and 8, or 8 and 4, pass. Comparing neighbours
  // is enough because the list is sorted and padding keeps that order.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const std::size_t a = sorted[i - 1].second.height, b = sorted[i].second.height;
    if (a != b && padded_height(a) == padded_height(b)) {
      return std::unexpected(config_mismatch("matrix heights that round up to the same power of two must be equal",
                                             "incompatible matrix heights"));
    }
  }
  const std::size_t tallest = sorted.front().second.height;
  // The front is the largest height, so zero here means that no matrix has any rows.
  if (tallest == 0) return std::unexpected(config_mismatch("at least one non-empty matrix", "empty batch"));

  FourToOnePlan plan;
  plan.cap_height = *h;
  for (const auto& [pos, dims] : sorted) {
    if (padded_height(dims.height) == padded_height(tallest)) plan.leaf_group.push_back(pos);
  }
  plan.schedule = four_to_one_level_schedule(dimensions, tallest, cap.size());
  const std::size_t e = consumed_bits(plan.schedule);
  const ExprId zero = builder.add_const(ExtField::zero());
  std::vector<ExprId> cap_bits;
  // The cap index uses the bits right after those the path consumes. For height 16 and a cap of 4,
  // one 4-ary level takes bits 0 and 1, and bits 2 and 3 select the entry.
  for (std::size_t i = e; i < e + *h; ++i) cap_bits.push_back(bit_or_zero(index_bits, i, zero));
  plan.cap_entry = select_cap_entry_circuit(builder, cap, cap_bits);
  return plan;
}

// Lanes left without a value are filled by the running state and the private siblings. A path step
// leaves `arity` slots open and sets the rest to zero, so a binary step fixes slots 2 and 3 and a
// 4-ary step fixes none. An injection puts its digest in slot 1 and zeroes slots 2 and 3, leaving
// slot 0 to the running digest.
std::expected<PushedNonPrimitiveOp, CircuitBuilderError> compress_four_to_one_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, ExprId bit0, ExprId bit1, std::size_t arity,
    std::optional<std::span<const ExprId>> injected, bool last, ExprId zero) {
  const std::size_t k = four_to_one_digest_len(config);
  PermCall call;
  call.inputs.assign(circuit::width_ext(config), std::nullopt);
  call.merkle_path = true;
  call.new_start = false;
  call.mmcs_bit = bit0;
  call.mmcs_bit2 = bit1;
  if (injected) {
    if (injected->size() != k) {
      return std::unexpected(config_mismatch(fmt::format("injected digest len == capacity_ext ({})", k),
                                             fmt::format("injected digest len = {}", injected->size())));
    }
    for (std::size_t j = 0; j < k; ++j) call.inputs[k + j] = (*injected)[j];
    for (std::size_t lane = 2 * k; lane < 4 * k; ++lane) call.inputs[lane] = zero;
  } else {
    for (std::size_t lane = arity * k; lane < 4 * k; ++lane) call.inputs[lane] = zero;
  }
  // Intermediate results pass on through the chained state, so outputs are needed as expressions
  // only for the operation that yields the root.
  call.exposed_outputs.assign(circuit::rate_ext(config), last);
  return circuit::add_permutation_op(builder, config, call);
}

// The leaf digest is not wired into the first step, which picks it up from the chained state; the
// argument is read only when the schedule is empty.
std::expected<PathOpIds, CircuitBuilderError> walk_four_to_one_path_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const FourToOneLevel> schedule,
    std::span<const ExprId> index_bits, std::span<const ExprId> leaf_digest,
    std::span<const std::vector<ExprId>> injection_digests, std::span<const ExprId> cap_entry) {
  const ExprId zero = builder.add_const(ExtField::zero());
  const std::size_t k = four_to_one_digest_len(config);
  PathOpIds ids;
  std::vector<std::optional<ExprId>> last_outputs;
  std::size_t j = 0, next_injection = 0;
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    const FourToOneLevel& level = schedule[i];
    const bool final_level = i + 1 == schedule.size();
    const ExprId bit0 = bit_or_zero(index_bits, j, zero);
    const ExprId bit1 = level.arity == 4 ? bit_or_zero(index_bits, j + 1, zero) : zero;
    // If the final level also injects, the root comes out of the injection below, so this step
    // must not be the one that exposes its outputs.
    auto step = compress_four_to_one_circuit(builder, config, bit0, bit1, level.arity, std::nullopt,
                                             final_level && level.injected.empty(), zero);
    if (!step) return std::unexpected(std::move(step.error()));
    for (std::size_t r = 0; r + 1 < level.arity; ++r) ids.push_back(step->op_id);
    last_outputs = step->outputs;
    j += level.arity == 4 ? 2 : 1;
    if (!level.injected.empty()) {
      GQ_CHECK(next_injection < injection_digests.size(), "one injection digest per injecting level");
      // An injection uses up no index bits, hence the two zero bits and no advance of `j`.
      auto mix = compress_four_to_one_circuit(builder, config, zero, zero, 2,
                                              std::span<const ExprId>(injection_digests[next_injection++]),
                                              final_level, zero);
      if (!mix) return std::unexpected(std::move(mix.error()));
      last_outputs = mix->outputs;
    }
  }
  std::vector<ExprId> root;
  // With no levels, as for height 4 under a cap of 4, the leaf digest itself is compared with the
  // cap entry.
  if (schedule.empty()) {
    root.assign(leaf_digest.begin(), leaf_digest.end());
  } else {
    for (std::size_t v = 0; v < k; ++v) {
      if (v >= last_outputs.size() || !last_outputs[v]) return std::unexpected(CircuitBuilderError::missing_output());
      root.push_back(*last_outputs[v]);
    }
  }
  for (std::size_t v = 0; v < std::min(root.size(), cap_entry.size()); ++v) builder.connect(root[v], cap_entry[v]);
  return ids;
}

std::expected<std::vector<ExprId>, CircuitBuilderError> hash_to_capacity_digest_circuit(CircuitBuilder& builder,
                                                                                        const PermOpConfig& config,
                                                                                        std::span<const ExprId> values,
                                                                                        bool merkle_flag) {
  auto rate = hash_values_circuit(builder, config, values, false, merkle_flag);
  if (!rate) return rate;
  // The sponge returns the whole rate, three digests wide here; `min` makes sure the resize can
  // only shorten it and never append default ids.
  rate->resize(std::min(rate->size(), four_to_one_digest_len(config)));
  return rate;
}

std::expected<PathOpIds, CircuitBuilderError> verify_mmcs_batch_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows) {
  return verify_four_to_one(builder, config, cap, dimensions, index_bits, opened_rows,
                            [&](std::span<const std::size_t> which, bool merkle) {
                              return hash_to_capacity_digest_circuit(builder, config, concat_rows(opened_rows, which),
                                                                     merkle);
                            });
}

std::expected<PathOpIds, CircuitBuilderError> verify_mmcs_commit_phase_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows) {
  // With one lane per rate element, extension values are split into limbs first, so 3 values enter
  // the sponge as 6; otherwise they are hashed directly as extension values.
  const std::size_t d = circuit::rate_base(config) / circuit::rate_ext(config);
  return verify_four_to_one(
      builder, config, cap, dimensions, index_bits, opened_rows,
      [&](std::span<const std::size_t> which, bool merkle) -> std::expected<std::vector<ExprId>, CircuitBuilderError> {
        const std::vector<ExprId> values = concat_rows(opened_rows, which);
        if (d == 1) {
          auto limbs = decompose_ext_values_circuit(builder, values);
          if (!limbs) return std::unexpected(std::move(limbs.error()));
          return hash_to_capacity_digest_circuit(builder, config, *limbs, merkle);
        }
        auto digest = hash_ext_values_circuit(builder, config, values, merkle);
        if (!digest) return digest;
        digest->resize(std::min(digest->size(), four_to_one_digest_len(config)));
        return digest;
      });
}

}  // namespace gq::recursion
