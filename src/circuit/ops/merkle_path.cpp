/*
 * Builds the chain of Merkle-mode permutation calls that folds a leaf digest up to a cap entry. A
 * local step builder turns each level or mixing digest into one call, and under the hardened
 * profile it feeds the outputs of one call into the next. Steps must therefore be issued in path
 * order, and the last one must expose the digest that is tied to the cap.
 */
#include "circuit/ops/merkle_path.h"

#include <algorithm>

#include "circuit/ops/permutation_ops.h"
#include "platform/check.h"

namespace gq::circuit {

namespace {

// Keeps references to the builder and the configuration, so both must outlive it. One instance
// serves one path, because the running digest carries over between steps.
class PathBuilder {
 public:
  PathBuilder(CircuitBuilder& builder, const PermOpConfig& config)
      : builder_(builder),
        config_(config),
        width_(width_ext(config)),
        digest_(digest_ext(config)),
        hardened_(builder.profile() == platform::ProverProfile::Hardened) {}

  // One Merkle-mode step. `first_lanes` go to lanes 0.., `second_lanes` to lanes digest.. .
  std::expected<PushedNonPrimitiveOp, CircuitBuilderError> step(std::span<const ExprId> first_lanes,
                                                                std::span<const ExprId> second_lanes,
                                                                ExprId bit, bool new_start, bool expose) {
    PermCall call;
    call.inputs.assign(width_, std::nullopt);
    call.merkle_path = true;
    call.new_start = new_start;
    call.mmcs_bit = bit;
    // The hardened fill relies on expression id 0 being the zero constant.
    const ExprId zero{0};
    if (hardened_) {
      // The running digest comes from the previous step's outputs, and the capacity lanes are
      // pinned to zero, so the table sees every chained lane as a bound witness.
      if (!new_start) first_lanes = running_;
      // With Tip5 (width 16, digest 5) this pins lanes 10 to 15. Lanes 0 to 4 are zeroed next and
      // then overwritten, so a leaf shorter than the digest ends up padded with zeros.
      for (std::size_t lane = 2 * digest_; lane < width_; ++lane) call.inputs[lane] = zero;
      for (std::size_t j = 0; j < digest_; ++j) call.inputs[j] = zero;
    }
    for (std::size_t j = 0; j < std::min(first_lanes.size(), digest_); ++j) call.inputs[j] = first_lanes[j];
    // An empty second digest means a path step: lanes from digest on stay unset because the
    // sibling arrives as private data. A mixing step fills them here.
    if (!second_lanes.empty()) {
      for (std::size_t j = 0; j < digest_; ++j) {
        if (j < second_lanes.size()) {
          call.inputs[digest_ + j] = second_lanes[j];
        } else if (hardened_) {
          call.inputs[digest_ + j] = zero;
        }
      }
    }
    // The hardened profile exposes the digest on each step, even an inner one, because the next
    // step reads it from running_. Without this the dereference below would hit an absent output.
    call.exposed_outputs.assign(digest_, expose || hardened_);
    auto pushed = add_permutation_op(builder_, config_, call);
    if (!pushed) return pushed;
    if (hardened_) {
      running_.clear();
      for (std::size_t j = 0; j < digest_; ++j) running_.push_back(*pushed->outputs[j]);
    }
    return pushed;
  }

  std::size_t digest() const { return digest_; }

 private:
  CircuitBuilder& builder_;
  const PermOpConfig& config_;
  std::size_t width_;
  std::size_t digest_;
  bool hardened_;
  // Hardened only: the outputs of the last step, lanes 0..digest-1.
  std::vector<ExprId> running_;
};

}  // namespace

std::expected<std::vector<NonPrimitiveOpId>, CircuitBuilderError> add_merkle_path_ops(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> levels,
    std::span<const ExprId> index_bits, std::span<const ExprId> cap_entry) {
  // Mixing steps use this constant as their direction bit, so their order does not depend on the
  // leaf index.
  const ExprId zero = builder.add_const(ExtField::zero());
  const std::size_t path_len = index_bits.size();
  GQ_CHECK(levels.size() >= path_len, "index out of bounds");
  // One more entry than there are bits asks for a mix after the last level. With 3 bits, a
  // non-empty levels[3] sets this, and the digest is then exposed by that mix instead of by level
  // 2.
  const bool final_mix = levels.size() > path_len && !levels[path_len].empty();

  // Without index bits the leaf itself must equal the cap entry, so the two are connected directly
  // and no permutation is added. This returns before final_mix is used, which matters because
  // levels[0] would otherwise count as a trailing mix.
  if (path_len == 0) {
    const std::span<const ExprId> leaf = levels.empty() ? std::span<const ExprId>() : std::span(levels[0]);
    if (leaf.size() != cap_entry.size())
      return std::unexpected(CircuitBuilderError::invalid_dimension(leaf.size(), cap_entry.size()));
    for (std::size_t j = 0; j < leaf.size(); ++j) builder.connect(leaf[j], cap_entry[j]);
    return std::vector<NonPrimitiveOpId>{};
  }

  PathBuilder path(builder, config);
  std::vector<NonPrimitiveOpId> ids;
  std::vector<std::optional<ExprId>> current;
  for (std::size_t k = 0; k < path_len; ++k) {
    // Entry 0 is the leaf, so mixing starts at level 1. The id of a mixing step is dropped because
    // callers attach siblings by the returned ids, and a mix has none.
    if (k >= 1 && !levels[k].empty()) {
      auto mixing = path.step({}, levels[k], zero, false, false);
      if (!mixing) return std::unexpected(mixing.error());
    }
    const bool last = k + 1 == path_len;
    const std::span<const ExprId> leaf = k == 0 ? std::span(levels[0]) : std::span<const ExprId>();
    auto pushed = path.step(leaf, {}, index_bits[k], k == 0, last && !final_mix);
    if (!pushed) return std::unexpected(pushed.error());
    ids.push_back(pushed->op_id);
    current = pushed->outputs;
  }
  if (final_mix) {
    auto mixing = path.step({}, levels[path_len], zero, false, true);
    if (!mixing) return std::unexpected(mixing.error());
    current = mixing->outputs;
  }

  const std::size_t s = path.digest();
  std::vector<ExprId> root;
  for (std::size_t j = 0; j < s; ++j) {
    // A digest lane can be absent if the step that produced it did not expose it, so this is
    // checked before dereferencing.
    if (j >= current.size() || !current[j]) return std::unexpected(CircuitBuilderError::missing_output());
    root.push_back(*current[j]);
  }
  if (root.size() != cap_entry.size())
    return std::unexpected(CircuitBuilderError::invalid_dimension(s, cap_entry.size()));
  for (std::size_t j = 0; j < s; ++j) builder.connect(root[j], cap_entry[j]);
  return ids;
}

}  // namespace gq::circuit
