#pragma once
// CircuitChallenger: the Fiat-Shamir transcript of a verifier circuit, the Tip5 duplex
// challenger (hash/duplex_challenger.h) rebuilt from circuit expressions.
//
// State, as in the native challenger: 16 sponge lanes (0-9 the rate, 10 the absorbed-input
// count, 10-15 the capacity), an input buffer of observed base values not yet absorbed (at most
// 10) and an output buffer of squeezed rate lanes not yet handed out (at most 10). Every lane and
// buffer entry is the ExprId of a base value ((v, 0) in the circuit). The lanes are created on
// first use as the zero constant.
//
// Each duplexing becomes one Tip5 permutation operation with all 16 lanes as explicit inputs and
// all 16 outputs exposed; the first one starts a chain, the later ones continue it (the chained
// state is fully overwritten, so chaining changes no value). Absorbing n > 0 inputs writes them
// into lanes 0..n-1, the zero constant into lanes n..9 and lane 10 + n into lane 10. Samples pop
// the output buffer from its end (lane 9 first); an extension sample is two base samples
// recomposed as s0 + s1 X; bit samples decompose one base sample into its 64 canonical bits.
// For the same sequence of observations and draws every sampled expression takes, when the
// circuit runs, the value the native challenger draws.
//
// Breaches of internal invariants abort with fixed messages ("tip5 base permutation should
// succeed" when the builder refuses the permutation, "decomposition should succeed",
// "recomposition should succeed", "Output buffer should be non-empty after duplexing").

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "circuit/circuit_builder.h"
#include "circuit/errors.h"
#include "circuit/ids.h"
#include "circuit/ops/perm_config.h"

namespace gq::recursion {

using circuit::CircuitBuilder;
using circuit::CircuitBuilderError;
using circuit::ExprId;

class CircuitChallenger {
 public:
  static constexpr std::size_t RATE = 10;
  static constexpr std::size_t WIDTH = 16;
  static constexpr std::size_t LENGTH_LANE = 10;
  static constexpr std::size_t BIT_WIDTH = 64;

  explicit CircuitChallenger(circuit::Tip5Config config = circuit::Tip5Config::goldilocks_w16_r5())
      : permutation_config_(config) {}

  void ensure_state(CircuitBuilder& builder);
  void observe(CircuitBuilder& builder, ExprId value);
  void observe_slice(CircuitBuilder& builder, std::span<const ExprId> values);
  // The two base limbs, coefficient of 1 first.
  void observe_ext(CircuitBuilder& builder, ExprId value);
  void duplexing(CircuitBuilder& builder);
  std::vector<ExprId> sample(CircuitBuilder& builder, std::size_t n);
  ExprId sample_one(CircuitBuilder& builder);
  ExprId sample_ext(CircuitBuilder& builder);
  // The n low bits (least significant first) of one base sample, each a boolean expression.
  // More than 64 bits fail with `BinaryDecompositionTooManyBits` before anything is sampled.
  [[nodiscard]] std::expected<std::vector<ExprId>, CircuitBuilderError> sample_bits(CircuitBuilder& builder,
                                                                                      std::size_t n);
  // The proof-of-work check: nothing for 0 bits; otherwise observes the witness and connects
  // every bit of the next `bits`-bit sample to zero.
  [[nodiscard]] std::expected<void, CircuitBuilderError> check_witness(CircuitBuilder& builder, std::size_t bits,
                                                                       ExprId witness);

  std::span<const ExprId> sponge_state() const { return sponge_state_; }
  std::span<const ExprId> input_buffer() const { return input_buffer_; }
  std::span<const ExprId> output_buffer() const { return output_buffer_; }
  // Every base sample handed out so far, in order (for diagnostics and tests).
  std::span<const ExprId> samples() const { return samples_; }
  // The number of permutation operations emitted so far.
  std::size_t permutation_count() const { return permutation_count_; }

 private:
  std::vector<ExprId> sponge_state_;
  std::vector<ExprId> input_buffer_;
  std::vector<ExprId> output_buffer_;
  circuit::Tip5Config permutation_config_;
  bool initialised_ = false;
  bool chained_ = false;
  std::vector<ExprId> samples_;
  std::size_t permutation_count_ = 0;
};

}  // namespace gq::recursion
