/*
 * Builds the circuit operations that check opened matrix rows against a Merkle cap. An opening
 * check validates counts and cap shape, picks the cap entry with the high index bits, hashes the
 * rows of each tree level into one digest, and hands digests, low index bits and cap entry to
 * `add_merkle_path_ops`. The two entry points at the end share this walk and differ in the
 * callback that hashes a level. Both callbacks end in one sponge loop, where each permutation
 * continues from the one before it, so the order in which operations are added matters. Shape
 * errors are returned while building.
 */
#include "recursion/mmcs.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "circuit/ops/merkle_path.h"
#include "circuit/ops/permutation_ops.h"
#include "platform/check.h"

namespace gq::recursion {

using circuit::ExtField;
using circuit::PermCall;

namespace {

// The lane inputs of one permutation (absent: the lane keeps the chained or zero state), or its
// outputs (absent: not exposed).
using Lanes = std::vector<std::optional<ExprId>>;

// Restores the builder's select-decomposition setting when the scope ends.
class SkipSelectDecomposition {
 public:
  // The old value is read before the body overwrites it, so a scope opened while the setting is
  // already on leaves it on afterwards.
  explicit SkipSelectDecomposition(CircuitBuilder& builder)
      : builder_(builder), saved_(builder.skip_select_decomposition()) {
    builder_.set_skip_select_decomposition(true);
  }
  ~SkipSelectDecomposition() { builder_.set_skip_select_decomposition(saved_); }
  // A copy would write the saved value back a second time, possibly after someone else changed the
  // setting.
  SkipSelectDecomposition(const SkipSelectDecomposition&) = delete;
  SkipSelectDecomposition& operator=(const SkipSelectDecomposition&) = delete;

 private:
  CircuitBuilder& builder_;
  bool saved_;
};

// The values of one sponge chunk as lane inputs: d = 1 lanes take one value each; wider lanes
// take d values recomposed (only d = 2 exists), a missing partner being the previous output's
// second limb or zero.
std::expected<Lanes, CircuitBuilderError> chunk_lanes(CircuitBuilder& builder, const PermOpConfig& config,
                                                     std::span<const ExprId> chunk, bool lane_flag,
                                                     const Lanes* previous_outputs) {
  const std::size_t width = circuit::width_ext(config);
  // Base values per lane: a base rate of 8 over 4 extension lanes gives d = 2.
  const std::size_t d = circuit::rate_base(config) / circuit::rate_ext(config);
  // Every lane starts absent, so those beyond the chunk, the capacity among them, are left for
  // `absorb_chunks` or the permutation to continue.
  Lanes lanes(width);
  if (d == 1) {
    for (std::size_t i = 0; i < chunk.size(); ++i) lanes[i] = chunk[i];
    return lanes;
  }
  const ExprId zero = builder.add_const(ExtField::zero());
  // The mode matters for packed lanes alone; with d = 1 the function has returned and `lane_flag`
  // is never read.
  const auto mode = lane_flag ? circuit::RecomposeMode::Arithmetic : circuit::RecomposeMode::Plain;
  // The bound rounds up, so an odd value still gets a lane: 5 values fill lanes 0, 1 and 2, the
  // last one without a partner.
  for (std::size_t i = 0; 2 * i < chunk.size(); ++i) {
    ExprId partner = zero;
    if (2 * i + 1 < chunk.size()) {
      partner = chunk[2 * i + 1];
    } else if (previous_outputs != nullptr && i < previous_outputs->size() && (*previous_outputs)[i]) {
      // The odd value replaces just the first limb of its lane, so the second must carry over from
      // the state. With 5 values in a later chunk, lane 2 becomes chunk[4] paired with limb 1 of
      // the previous output 2. Using zero here would give a different digest than absorbing value
      // by value.
      auto limbs = builder.ext_decomposition(*(*previous_outputs)[i]);
      if (!limbs) return std::unexpected(std::move(limbs.error()));
      partner = (*limbs)[1];
    }
    const std::array<ExprId, 2> pair{chunk[2 * i], partner};
    auto lane = builder.recompose(pair, mode);
    if (!lane) return std::unexpected(std::move(lane.error()));
    lanes[i] = *lane;
  }
  return lanes;
}

// A fresh sponge of permutation operations, one per chunk: `fill(c, previous outputs)` gives
// chunk c's lane inputs; the first chunk starts from zero, the others continue the chain. Under
// `Hardened` every lane a chunk leaves open is wired (zero on the first chunk, the previous
// chunk's output after it), and every chunk but the last exposes its capacity for that. Returns
// the rate outputs of the last operation; no chunk gives rate_ext zero constants.
template <class Fill>
std::expected<std::vector<ExprId>, CircuitBuilderError> absorb_chunks(CircuitBuilder& builder,
                                                                      const PermOpConfig& config, std::size_t chunks,
                                                                      bool merkle_flag, Fill fill) {
  const std::size_t rate = circuit::rate_ext(config);
  const std::size_t width = circuit::width_ext(config);
  const ExprId zero = builder.add_const(ExtField::zero());
  if (chunks == 0) return std::vector<ExprId>(rate, zero);
  const bool hardened = builder.profile() == platform::ProverProfile::Hardened;
  // Outputs of the latest permutation. `fill` sees them from the second chunk on, and after the
  // loop they hold the digest.
  Lanes previous;
  for (std::size_t c = 0; c < chunks; ++c) {
    const bool last = c + 1 == chunks;
    auto lanes = fill(c, c == 0 ? nullptr : &previous);
    if (!lanes) return std::unexpected(std::move(lanes.error()));
    PermCall call;
    call.inputs = std::move(*lanes);
    if (hardened) {
      for (std::size_t lane = 0; lane < width; ++lane) {
        if (call.inputs[lane]) continue;
        if (c == 0) {
          call.inputs[lane] = zero;
        } else {
          // This holds because each earlier chunk exposed its rate lanes and, under `Hardened`,
          // its capacity too. Changing either setting below breaks the chaining here.
          GQ_CHECK(lane < previous.size() && previous[lane].has_value(), "every chained lane was exposed");
          call.inputs[lane] = previous[lane];
        }
      }
      // No chunk follows the last one, so its capacity outputs would have no reader.
      call.expose_capacity = !last;
    }
    call.new_start = c == 0;
    // The rate is exposed on every chunk, not just the last, since a short later chunk may read it
    // to complete its lanes.
    call.exposed_outputs.assign(rate, true);
    // With two or more chunks `merkle_flag` has no effect and the operations stay plain sponge
    // steps.
    if (merkle_flag && chunks == 1) {
      // A single absorption in Merkle mode: the first path step continues from it. Arity-4 trees
      // read a second bit.
      call.merkle_path = true;
      call.mmcs_bit = zero;
      if (circuit::supports_four_to_one_mmcs(config)) call.mmcs_bit2 = zero;
    }
    auto pushed = circuit::add_permutation_op(builder, config, call);
    if (!pushed) return std::unexpected(std::move(pushed.error()));
    previous = pushed->outputs;
  }
  std::vector<ExprId> out;
  for (std::size_t i = 0; i < rate; ++i) {
    if (i >= previous.size() || !previous[i]) return std::unexpected(CircuitBuilderError::missing_output());
    out.push_back(*previous[i]);
  }
  return out;
}

// Copies of the first `digest` values of a level digest (the path reads no more).
std::vector<ExprId> truncated(std::span<const ExprId> digest, std::size_t n) {
  return std::vector<ExprId>(digest.begin(), digest.begin() + std::min(n, digest.size()));
}

// Common walk of both opening checks. `hash_level` receives the original indices of the matrices
// that join at one level and returns their digest. Level k lies k steps above the leaves and has
// height 2^(n - k). With n = 5 index bits and a cap of 4 entries, h = 2 and the path has 3 steps:
// levels 0 to 3 have heights 32, 16, 8 and 4, bits 0 to 2 steer the path, and bits 3 and 4 choose
// the cap entry.
template <class HashLevel>
std::expected<PathOpIds, CircuitBuilderError> verify_openings(CircuitBuilder& builder, const PermOpConfig& config,
                                                              std::span<const std::vector<ExprId>> cap,
                                                              std::span<const field::Dimensions> dimensions,
                                                              std::span<const ExprId> index_bits,
                                                              std::span<const std::vector<ExprId>> opened_rows,
                                                              std::optional<std::span<const std::vector<ExprId>>> extra,
                                                              HashLevel hash_level) {
  // The callbacks index `opened_rows` by matrix number, so the counts must agree before any
  // hashing.
  if (opened_rows.size() != dimensions.size())
    return std::unexpected(CircuitBuilderError::wrong_batch_size(dimensions.size(), opened_rows.size()));
  // An empty list of extra values counts as none, which matches `with_extra` in the callers.
  if (extra && !extra->empty() && extra->size() != dimensions.size())
    return std::unexpected(CircuitBuilderError::wrong_batch_size(dimensions.size(), extra->size()));
  const std::size_t n = index_bits.size();
  const std::size_t digest = circuit::digest_ext(config);
  auto h = check_commitment_cap_circuit(cap, n, digest);
  if (!h) return std::unexpected(std::move(h.error()));
  // Cannot wrap, because the cap check has refused h > n.
  const std::size_t path_len = n - *h;
  // The remaining bits number exactly h, one per halving of the cap.
  const std::vector<ExprId> cap_entry = select_cap_entry_circuit(builder, cap, index_bits.subspan(path_len));

  const auto sorted = sort_matrices_by_height_desc(dimensions);
  std::vector<std::vector<ExprId>> levels(path_len + 1);
  std::size_t cursor = 0;
  for (std::size_t k = 0; k <= path_len; ++k) {
    const std::size_t level_height = std::size_t{1} << (n - k);
    std::vector<std::size_t> taken;
    // Descending order and padding keep the matrices of one level adjacent, so a single cursor is
    // enough. Raw heights 8 and 6 both pad to 8 and are hashed together, the taller first.
    while (cursor < sorted.size() && padded_height(sorted[cursor].second.height) == level_height) {
      taken.push_back(sorted[cursor].first);
      ++cursor;
    }
    // The tallest matrix has to fill the leaf level exactly. With n = 4 and a tallest height of 5,
    // padded to 8, nothing matches 16 and the opening is refused; a matrix taller than 2^n ends
    // here as well.
    if (k == 0 && taken.empty()) {
      const std::size_t tallest = sorted.empty() ? 0 : padded_height(sorted.front().second.height);
      return std::unexpected(CircuitBuilderError::invalid_dimension(level_height, tallest));
    }
    // The level's entry stays an empty vector, meaning that no matrix joins there.
    if (taken.empty()) continue;
    auto d = hash_level(taken);
    if (!d) return std::unexpected(std::move(d.error()));
    levels[k] = truncated(*d, digest);
  }
  // With n = 5 and h = 2 a matrix of height 2 matches none of the levels 32 to 4 and is left over.
  // Without this test its row would go unhashed and unchecked.
  if (cursor < sorted.size()) {
    // A matrix below the cap layer or out of height order: it lies on no level of the path.
    return std::unexpected(CircuitBuilderError::invalid_dimension(std::size_t{1} << *h,
                                                                  padded_height(sorted[cursor].second.height)));
  }
  return circuit::add_merkle_path_ops(builder, config, levels, index_bits.first(path_len), cap_entry);
}

}  // namespace

// Heights 0 and 1 both give 1, 5 gives 8, and 8 stays 8.
std::size_t padded_height(std::size_t height) { return height <= 1 ? 1 : std::bit_ceil(height); }

// Each entry keeps the matrix's original index, which is needed to find its row after sorting. The
// sort must be stable: rows of equal height are concatenated in this order before hashing, so
// swapping them would change the digest.
std::vector<std::pair<std::size_t, field::Dimensions>> sort_matrices_by_height_desc(
    std::span<const field::Dimensions> dimensions) {
  std::vector<std::pair<std::size_t, field::Dimensions>> out;
  for (std::size_t i = 0; i < dimensions.size(); ++i) out.emplace_back(i, dimensions[i]);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second.height > b.second.height; });
  return out;
}

std::expected<std::size_t, CircuitBuilderError> check_commitment_cap_circuit(std::span<const std::vector<ExprId>> cap,
                                                                             std::size_t n, std::size_t digest_len) {
  if (cap.empty()) return std::unexpected(CircuitBuilderError::invalid_merkle_cap("empty commitment cap"));
  if (!std::has_single_bit(cap.size())) {
    return std::unexpected(CircuitBuilderError::invalid_merkle_cap(
        fmt::format("commitment cap entry count {} is not a power of two", cap.size())));
  }
  for (const auto& entry : cap) {
    // Equal lengths also let the cap selection index left and right entries with the same
    // position.
    if (entry.size() != digest_len) return std::unexpected(CircuitBuilderError::invalid_dimension(digest_len, entry.size()));
  }
  // The count of trailing zeros is the base-2 logarithm only for a power of two, hence the earlier
  // test: 8 entries give 3.
  const std::size_t h = static_cast<std::size_t>(std::countr_zero(cap.size()));
  if (h > n) {
    return std::unexpected(CircuitBuilderError::invalid_merkle_cap(
        fmt::format("commitment cap height {} exceeds index bit length {}", h, n)));
  }
  return h;
}

// Halves the list once per bit, least significant first, keeping from each neighbouring pair the
// entry the bit names. Four entries with bits (1, 0) leave entries 1 and 3, then entry 1. The
// result relies on every bit being 0 or 1 and on entries of equal length.
std::vector<ExprId> select_cap_entry_circuit(CircuitBuilder& builder, std::span<const std::vector<ExprId>> cap,
                                             std::span<const ExprId> bits) {
  std::vector<std::vector<ExprId>> entries(cap.begin(), cap.end());
  if (entries.size() == 1) return entries.front();
  for (const ExprId bit : bits) {
    std::vector<std::vector<ExprId>> next(entries.size() / 2);
    for (std::size_t j = 0; j < next.size(); ++j) {
      const auto& left = entries[2 * j];
      const auto& right = entries[2 * j + 1];
      for (std::size_t v = 0; v < left.size(); ++v) {
        const ExprId diff = builder.sub(right[v], left[v]);
        // left + bit * (right - left): bit 0 yields left, bit 1 yields right.
        next[j].push_back(builder.mul_add(bit, diff, left[v]));
      }
    }
    entries = std::move(next);
  }
  // Too few bits leave several entries and too many leave none, so either miscount aborts.
  GQ_CHECK(entries.size() == 1, "cap selection consumes one bit per cap level");
  return entries.front();
}

std::expected<std::vector<ExprId>, CircuitBuilderError> hash_values_circuit(CircuitBuilder& builder,
                                                                            const PermOpConfig& config,
                                                                            std::span<const ExprId> values,
                                                                            bool lane_flag, bool merkle_flag) {
  const std::size_t chunk_len = circuit::rate_base(config);
  // Rounds up: at a rate of 8, 20 values make chunks of 8, 8 and 4. No values make no chunk, and
  // the digest is then the zero constants.
  const std::size_t chunks = (values.size() + chunk_len - 1) / chunk_len;
  return absorb_chunks(builder, config, chunks, merkle_flag, [&](std::size_t c, const Lanes* previous) {
    const auto chunk = values.subspan(c * chunk_len, std::min(chunk_len, values.size() - c * chunk_len));
    return chunk_lanes(builder, config, chunk, lane_flag, previous);
  });
}

std::expected<std::vector<ExprId>, CircuitBuilderError> decompose_ext_values_circuit(CircuitBuilder& builder,
                                                                                     std::span<const ExprId> values) {
  // The scope object also restores the setting on the early error return below.
  SkipSelectDecomposition scope(builder);
  std::vector<ExprId> limbs;
  limbs.reserve(2 * values.size());
  for (const ExprId v : values) {
    auto l = builder.ext_decomposition(v);
    if (!l) return std::unexpected(std::move(l.error()));
    limbs.insert(limbs.end(), l->begin(), l->end());
  }
  return limbs;
}

// Takes one of two routes by lane width. Lanes of one base value absorb the flattened limbs
// through `hash_values_circuit`; wider lanes absorb the extension values directly, without
// decomposing them.
std::expected<std::vector<ExprId>, CircuitBuilderError> hash_ext_values_circuit(CircuitBuilder& builder,
                                                                                const PermOpConfig& config,
                                                                                std::span<const ExprId> values,
                                                                                bool merkle_flag) {
  const std::size_t d = circuit::rate_base(config) / circuit::rate_ext(config);
  if (d == 1) {
    auto limbs = decompose_ext_values_circuit(builder, values);
    if (!limbs) return std::unexpected(std::move(limbs.error()));
    return hash_values_circuit(builder, config, *limbs, false, merkle_flag);
  }
  // Extension lanes take one value each; a short chunk is completed with zero on a fresh sponge
  // and with the previous outputs afterwards.
  const std::size_t rate = circuit::rate_ext(config);
  // Chunks are counted in extension lanes here, not in base values.
  const std::size_t chunks = (values.size() + rate - 1) / rate;
  const ExprId zero = builder.add_const(ExtField::zero());
  return absorb_chunks(builder, config, chunks, merkle_flag,
                       [&](std::size_t c, const Lanes* previous) -> std::expected<Lanes, CircuitBuilderError> {
                         Lanes lanes(circuit::width_ext(config));
                         for (std::size_t i = 0; i < rate; ++i) {
                           const std::size_t at = c * rate + i;
                           // At a rate of 4, 6 values make two chunks; the second holds values 4
                           // and 5, then previous outputs 2 and 3. Lanes past the rate stay absent
                           // for `absorb_chunks` to handle.
                           lanes[i] = at < values.size() ? values[at] : previous == nullptr ? zero : (*previous)[i];
                         }
                         return lanes;
                       });
}

std::expected<PathOpIds, CircuitBuilderError> verify_batch_openings_paths_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows, std::optional<std::span<const std::vector<ExprId>>> extra_values) {
  const bool with_extra = extra_values && !extra_values->empty();
  return verify_openings(
      builder, config, cap, dimensions, index_bits, opened_rows, extra_values,
      [&](const std::vector<std::size_t>& taken) {
        std::vector<ExprId> values;
        for (const std::size_t m : taken) {
          // Each row is followed directly by its own extra values, before the next matrix's row.
          // This order is part of what the digest commits to.
          values.insert(values.end(), opened_rows[m].begin(), opened_rows[m].end());
          if (with_extra) values.insert(values.end(), (*extra_values)[m].begin(), (*extra_values)[m].end());
        }
        // `with_extra` doubles as the lane flag, so packed lanes use the arithmetic recomposition
        // exactly when extra values are mixed in.
        return hash_values_circuit(builder, config, values, with_extra, false);
      });
}

std::expected<PathOpIds, CircuitBuilderError> verify_commit_phase_paths_circuit(
    CircuitBuilder& builder, const PermOpConfig& config, std::span<const std::vector<ExprId>> cap,
    std::span<const field::Dimensions> dimensions, std::span<const ExprId> index_bits,
    std::span<const std::vector<ExprId>> opened_rows, std::optional<std::span<const std::vector<ExprId>>> extra_values) {
  const bool with_extra = extra_values && !extra_values->empty();
  return verify_openings(
      builder, config, cap, dimensions, index_bits, opened_rows, extra_values,
      [&](const std::vector<std::size_t>& taken) -> std::expected<std::vector<ExprId>, CircuitBuilderError> {
        // Without extra values the rows can stay extension values, and `hash_ext_values_circuit`
        // picks the cheaper or flattened form by lane width.
        if (!with_extra) {
          std::vector<ExprId> values;
          for (const std::size_t m : taken) values.insert(values.end(), opened_rows[m].begin(), opened_rows[m].end());
          return hash_ext_values_circuit(builder, config, values, false);
        }
        std::vector<ExprId> values;
        for (const std::size_t m : taken) {
          // Extra values are absorbed as single base values, so the row has to be split into limbs
          // first to share one sponge with them. A row of 3 values contributes 6 limbs, then its
          // extras.
          auto limbs = decompose_ext_values_circuit(builder, opened_rows[m]);
          if (!limbs) return std::unexpected(std::move(limbs.error()));
          values.insert(values.end(), limbs->begin(), limbs->end());
          values.insert(values.end(), (*extra_values)[m].begin(), (*extra_values)[m].end());
        }
        return hash_values_circuit(builder, config, values, true, false);
      });
}

}  // namespace gq::recursion
