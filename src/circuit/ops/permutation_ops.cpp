/*
 * Adds permutation calls to a circuit under construction. Each entry point derives the op type key
 * from the configuration, checks that the builder has it enabled, and then pushes one
 * non-primitive op whose input groups and output labels follow the lane order of the state.
 * Contradictory call flags come back as errors, while a configuration without a name aborts when
 * its key is formed.
 */
#include "circuit/ops/permutation_ops.h"

#include <fmt/format.h>

#include "circuit/ops/tip5_perm.h"
#include "platform/check.h"

namespace gq::circuit {

namespace {

using Kind = CircuitBuilderError::Kind;

// The order of checks decides what a caller sees: an unnamed shape aborts, a disabled op type is
// reported next, and a d other than 1 last. That last check is needed because the key does not
// depend on d.
std::expected<NpoTypeId, CircuitBuilderError> enabled_tip5_key(const CircuitBuilder& builder,
                                                               const Tip5Config& config) {
  NpoTypeId key = tip5_op_type(config);
  if (auto r = builder.ensure_op_enabled(key); !r) return std::unexpected(r.error());
  if (config.d != 1)
    return std::unexpected(CircuitBuilderError::config_mismatch(Kind::Tip5ConfigMismatch, "D=1 configuration",
                                                                fmt::format("D={} configuration", config.d)));
  return key;
}

// Input groups of a permutation call: the lanes, then the optional index-sum and bit groups.
ExprGroups call_groups(const PermCall& call, bool with_bit, std::optional<ExprId> extra) {
  // Absent values become empty groups instead of being left out, so later groups keep their index.
  // With 16 lanes the index sum is group 16 and the bit group 17. The positions follow from the
  // size of call.inputs, so the caller must size it to the full width.
  ExprGroups groups;
  for (const auto& lane : call.inputs)
    groups.push_back(lane ? std::vector<ExprId>{*lane} : std::vector<ExprId>{});
  groups.push_back(call.mmcs_index_sum ? std::vector<ExprId>{*call.mmcs_index_sum} : std::vector<ExprId>{});
  groups.push_back(with_bit && call.mmcs_bit ? std::vector<ExprId>{*call.mmcs_bit} : std::vector<ExprId>{});
  // The second bit is the exception: its group exists only when the bit is given, which makes the
  // group count one larger.
  if (extra) groups.push_back({*extra});
  return groups;
}

// Returns one entry per state lane, rate lanes first; an empty entry marks an output that is not
// exposed. A Tip5 Merkle step exposing five lanes gets labels on lanes 0 to 4 and none on 5 to 15.
// The exposure list may be shorter than the rate, and missing entries count as not exposed. The
// capacity is exposed as a whole or not at all.
std::vector<std::optional<std::string>> call_labels(const PermCall& call, std::size_t rate,
                                                    std::size_t capacity, std::string_view prefix) {
  std::vector<std::optional<std::string>> labels;
  for (std::size_t lane = 0; lane < rate; ++lane) {
    if (lane < call.exposed_outputs.size() && call.exposed_outputs[lane]) {
      labels.emplace_back(fmt::format("{}_out", prefix));
    } else {
      labels.emplace_back(std::nullopt);
    }
  }
  for (std::size_t lane = 0; lane < capacity; ++lane) {
    if (call.expose_capacity) {
      labels.emplace_back(fmt::format("{}_out_capacity", prefix));
    } else {
      labels.emplace_back(std::nullopt);
    }
  }
  return labels;
}

// Shared path for both Poseidon families. Params must be the parameter type belonging to the
// family named by kind, since the key and the parameters are pushed together.
template <class Params, class PoseidonConfig>
std::expected<PushedNonPrimitiveOp, CircuitBuilderError> add_poseidon_op(
    CircuitBuilder& builder, const PoseidonConfig& config, const PermCall& call, std::string_view kind,
    std::string_view name, bool wide_arity4) {
  const NpoTypeId key = fmt::format("{}_perm/{}", kind, name);
  if (auto r = builder.ensure_op_enabled(key); !r) return std::unexpected(r.error());
  const PermOpConfig any = config;
  // Only a four-to-one Merkle call has a second direction bit; in other calls no group is added
  // for it.
  const std::optional<ExprId> bit2 = wide_arity4 && call.merkle_path ? call.mmcs_bit2 : std::nullopt;
  ExprGroups groups = call_groups(call, call.merkle_path, bit2);
  // Labels count extension elements, not base elements: d 4 and width 16 give two rate lanes and
  // two capacity lanes.
  const auto labels =
      call_labels(call, rate_ext(any), width_ext(any) - rate_ext(any), fmt::format("{}_perm", kind));
  return builder.push_non_primitive_op_with_outputs(key, std::move(groups), labels,
                                                    Params{call.new_start, call.merkle_path});
}

}  // namespace

// Plain, non-Merkle permutation with all 16 outputs exposed, so the result can be a full array
// without optionals. An input left empty stays an absent lane and is not replaced by zero here.
std::expected<std::array<ExprId, 16>, CircuitBuilderError> add_tip5_perm(
    CircuitBuilder& builder, const Tip5Config& config, bool new_start,
    const std::array<std::optional<ExprId>, 16>& inputs) {
  auto key = enabled_tip5_key(builder, config);
  if (!key) return std::unexpected(key.error());
  std::vector<std::optional<std::string>> labels(10, std::string("tip5_perm_out"));
  // Growing the vector fills just the six new entries, so lanes 0 to 9 keep the rate label and 10
  // to 15 get the capacity one.
  labels.resize(16, std::string("tip5_perm_out_capacity"));
  const PushedNonPrimitiveOp pushed = builder.push_non_primitive_op_with_outputs(
      *key, optional_limbs_to_groups(inputs), labels, Tip5PermParams{new_start, false});
  // The loop below indexes 16 outputs and dereferences each, so a short or partly empty result has
  // to abort first.
  GQ_CHECK(pushed.outputs.size() == 16, "push_non_primitive_op_with_outputs must return exactly 16 outputs");
  std::array<ExprId, 16> out;
  for (std::size_t i = 0; i < 16; ++i) {
    GQ_CHECK(pushed.outputs[i].has_value(), "output should exist");
    out[i] = *pushed.outputs[i];
  }
  return out;
}

std::expected<PushedNonPrimitiveOp, CircuitBuilderError> add_permutation_op(CircuitBuilder& builder,
                                                                            const PermOpConfig& config,
                                                                            const PermCall& call) {
  if (const auto* tip5 = std::get_if<Tip5Config>(&config)) {
    auto key = enabled_tip5_key(builder, *tip5);
    if (!key) return std::unexpected(key.error());
    // The direction bit must be present exactly in Merkle mode. The two checks together let
    // call_groups pass the bit through without losing one the caller had set.
    if (call.merkle_path && !call.mmcs_bit)
      return std::unexpected(CircuitBuilderError::unit(Kind::Tip5MerkleMissingMmcsBit));
    if (!call.merkle_path && call.mmcs_bit)
      return std::unexpected(CircuitBuilderError::unit(Kind::Tip5NonMerkleWithMmcsBit));
    return builder.push_non_primitive_op_with_outputs(
        *key, call_groups(call, call.merkle_path, std::nullopt),
        call_labels(call, tip5->rate, tip5->capacity, "tip5_perm"),
        Tip5PermParams{call.new_start, call.merkle_path});
  }
  if (const auto* p2 = std::get_if<Poseidon2PermConfig>(&config)) {
    if (call.merkle_path && !call.mmcs_bit)
      return std::unexpected(CircuitBuilderError::unit(Kind::Poseidon2MerkleMissingMmcsBit));
    if (!call.merkle_path && call.mmcs_bit)
      return std::unexpected(CircuitBuilderError::unit(Kind::Poseidon2NonMerkleWithMmcsBit));
    // A wide shape compresses four digests at once, and choosing among four positions takes two
    // bits, so its Merkle calls need the second bit as well.
    const bool four_to_one = supports_four_to_one_mmcs(config);
    if (four_to_one && call.merkle_path && !call.mmcs_bit2)
      return std::unexpected(CircuitBuilderError::unit(Kind::Poseidon2Arity4MissingMmcsBit2));
    if (call.mmcs_bit2 && !call.merkle_path)
      return std::unexpected(CircuitBuilderError::unit(Kind::Poseidon2UnexpectedMmcsBit2));
    // The name is computed as an argument, so an unnamed shape aborts before the builder is asked
    // whether the op type is enabled.
    return add_poseidon_op<Poseidon2PermParams>(builder, *p2, call, "poseidon2",
                                                poseidon2_config_by_name(*p2), four_to_one);
  }
  // Poseidon1 is the alternative left after the two tests above. If the variant gains another
  // type, std::get would throw for it until it has a branch of its own.
  const auto& p1 = std::get<Poseidon1PermConfig>(config);
  if (call.merkle_path && !call.mmcs_bit)
    return std::unexpected(CircuitBuilderError::unit(Kind::Poseidon1MerkleMissingMmcsBit));
  if (!call.merkle_path && call.mmcs_bit)
    return std::unexpected(CircuitBuilderError::unit(Kind::Poseidon1NonMerkleWithMmcsBit));
  // No Poseidon1 shape is wide, so the second bit is never forwarded.
  return add_poseidon_op<Poseidon1PermParams>(builder, p1, call, "poseidon1", poseidon1_config_by_name(p1),
                                              false);
}

}  // namespace gq::circuit
