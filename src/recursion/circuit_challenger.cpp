/*
 * Builds a transcript whose observed and sampled values are circuit expressions. Observations
 * queue in the input buffer, a duplexing mixes them into the sponge through one permutation, and
 * samples are popped from the output buffer it refills. Duplexing runs when the input buffer fills
 * or when a sample finds pending input or no output. The stored expression ids belong to one
 * builder, so each call on a challenger must pass the same one.
 */
#include "recursion/circuit_challenger.h"

#include <array>
#include <optional>

#include "circuit/ops/permutation_ops.h"
#include "platform/check.h"

namespace gq::recursion {

using circuit::ExtField;

void CircuitChallenger::ensure_state(CircuitBuilder& builder) {
  if (initialised_) return;
  const ExprId zero = builder.add_const(ExtField::zero());
  sponge_state_.assign(WIDTH, zero);
  initialised_ = true;
}

void CircuitChallenger::observe(CircuitBuilder& builder, ExprId value) {
  ensure_state(builder);
  // Observed data invalidates outputs squeezed before it.
  output_buffer_.clear();
  input_buffer_.push_back(value);
  // Absorbing at the tenth value keeps the buffer within the rate and leaves ten fresh outputs, so
  // a sample taken right after needs no second permutation.
  if (input_buffer_.size() == RATE) duplexing(builder);
}

void CircuitChallenger::observe_slice(CircuitBuilder& builder, std::span<const ExprId> values) {
  for (const ExprId v : values) observe(builder, v);
}

void CircuitChallenger::observe_ext(CircuitBuilder& builder, ExprId value) {
  auto limbs = builder.ext_decomposition(value);
  GQ_CHECK(limbs.has_value(), "decomposition should succeed");
  for (const ExprId limb : *limbs) observe(builder, limb);
}

void CircuitChallenger::duplexing(CircuitBuilder& builder) {
  ensure_state(builder);
  const std::size_t n = input_buffer_.size();
  GQ_CHECK(n <= RATE, "assertion failed: num_absorbed <= RATE");
  // With nothing pending, the state is permuted as it stands and the length lane is not touched;
  // this is how an eleventh sample in a row is served.
  if (n > 0) {
    const ExprId zero = builder.add_const(ExtField::zero());
    for (std::size_t i = 0; i < n; ++i) sponge_state_[i] = input_buffer_[i];
    for (std::size_t i = n; i < RATE; ++i) sponge_state_[i] = zero;
    // Zero padding alone would make three values look like the same three followed by a zero;
    // adding 3 or 4 here separates them.
    sponge_state_[LENGTH_LANE] = builder.add(sponge_state_[LENGTH_LANE], builder.add_const(circuit::base_value(n)));
  }
  input_buffer_.clear();

  std::array<std::optional<ExprId>, WIDTH> inputs;
  for (std::size_t i = 0; i < WIDTH; ++i) inputs[i] = sponge_state_[i];
  auto outputs = circuit::add_tip5_perm(builder, permutation_config_, !chained_, inputs);
  GQ_CHECK(outputs.has_value(), "tip5 base permutation should succeed");
  chained_ = true;
  ++permutation_count_;
  for (std::size_t i = 0; i < WIDTH; ++i) sponge_state_[i] = (*outputs)[i];
  output_buffer_.assign(sponge_state_.begin(), sponge_state_.begin() + RATE);
}

ExprId CircuitChallenger::sample_one(CircuitBuilder& builder) {
  ensure_state(builder);
  // Pending input forces a permutation first, so a sample depends on everything observed before
  // it.
  if (!input_buffer_.empty() || output_buffer_.empty()) duplexing(builder);
  GQ_CHECK(!output_buffer_.empty(), "Output buffer should be non-empty after duplexing");
  const ExprId out = output_buffer_.back();
  output_buffer_.pop_back();
  samples_.push_back(out);
  return out;
}

std::vector<ExprId> CircuitChallenger::sample(CircuitBuilder& builder, std::size_t n) {
  std::vector<ExprId> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(sample_one(builder));
  return out;
}

ExprId CircuitChallenger::sample_ext(CircuitBuilder& builder) {
  // Separate statements fix the draw order: after a fresh duplexing s0 is lane 9 and s1 is lane 8.
  const ExprId s0 = sample_one(builder);
  const ExprId s1 = sample_one(builder);
  const std::array<ExprId, 2> limbs{s0, s1};
  auto r = builder.recompose(limbs, circuit::RecomposeMode::Plain);
  GQ_CHECK(r.has_value(), "recomposition should succeed");
  return *r;
}

std::expected<std::vector<ExprId>, CircuitBuilderError> CircuitChallenger::sample_bits(CircuitBuilder& builder,
                                                                                         std::size_t n) {
  if (n > BIT_WIDTH) return std::unexpected(CircuitBuilderError::binary_decomposition_too_many_bits(BIT_WIDTH, n));
  const ExprId s = sample_one(builder);
  // The sample is a full field element, so all 64 bits are needed to represent it even when fewer
  // are returned.
  auto bits = builder.decompose_to_bits(s, BIT_WIDTH);
  if (!bits) return std::unexpected(std::move(bits.error()));
  bits->resize(n);
  return std::move(*bits);
}

std::expected<void, CircuitBuilderError> CircuitChallenger::check_witness(CircuitBuilder& builder, std::size_t bits,
                                                                          ExprId witness) {
  if (bits == 0) return {};
  // Observing clears the buffered outputs, so the bits drawn next depend on the witness.
  observe(builder, witness);
  auto sampled = sample_bits(builder, bits);
  if (!sampled) return std::unexpected(std::move(sampled.error()));
  const ExprId zero{0};
  for (const ExprId b : *sampled) builder.connect(b, zero);
  return {};
}

}  // namespace gq::recursion
