#pragma once
// DuplexChallenger: the Fiat-Shamir transcript of the Tip5 configurations, a duplex sponge of
// width 16 and rate 10 over a Tip5 permutation type.
//
// State: an input buffer (observed, not yet absorbed; at most 9 values between operations), an
// output buffer (squeezed, not yet sampled; up to 10 values) and 16 sponge lanes, lanes 0-9 the
// rate and 10-15 the capacity. A new challenger is all zero with empty buffers; proofs start from
// copies of a configuration's template.
//
// Duplexing with n buffered inputs (n <= 10): for n > 0 the inputs overwrite lanes 0..n-1, lanes
// n..9 become zero and n is added to lane 10; for n = 0 no lane changes. Then the permutation,
// and the output buffer becomes lanes 0-9. Observing empties the output buffer and duplexes when
// 10 inputs are buffered; sampling duplexes when inputs are pending or no output is left, then
// pops the last output (lane 9 first). Values are stored as given; only `sample_bits`
// canonicalises. The recursive verifier replays exactly this transcript.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "hash/detail/grinding_search.h"
#include "hash/detail/transcript_composites.h"
#include "hash/digest.h"
#include "hash/merkle_cap.h"
#include "hash/tip5_permutation.h"
#include "platform/check.h"
#include "platform/log.h"

namespace gq::hash {

template <Tip5LikePermutation Perm>
class DuplexChallenger : public detail::TranscriptComposites<DuplexChallenger<Perm>, Tip5Digest> {
 public:
  static constexpr std::size_t RATE = tip5_rate;
  static constexpr std::size_t WIDTH = tip5_state_width;

  DuplexChallenger() = default;

  void duplexing() {
    GQ_CHECK(input_len_ <= RATE, "assertion failed: num_absorbed <= RATE");
    const std::size_t n = input_len_;
    input_len_ = 0;
    if (n > 0) {
      for (std::size_t i = 0; i < n; ++i) state_[i] = input_[i];
      for (std::size_t i = n; i < RATE; ++i) state_[i] = field::Goldilocks::zero();
      state_[RATE] += field::Goldilocks(n);
    }
    Perm::permute_mut(state_);
    for (std::size_t i = 0; i < RATE; ++i) output_[i] = state_[i];
    output_len_ = RATE;
  }

  void observe(field::Goldilocks x) {
    output_len_ = 0;
    input_[input_len_++] = x;
    if (input_len_ == RATE) duplexing();
  }

  // Limb 0, then limb 1.
  void observe_ext_element(const field::BinomialExtension& x) {
    observe(x.c0);
    observe(x.c1);
  }

  // Every digest in order, each digest's five words in order.
  void observe_cap(MerkleCap<Tip5Digest> cap) { observe_cap_ref(cap); }
  void observe_cap_ref(const MerkleCap<Tip5Digest>& cap) {
    for (const Tip5Digest& d : cap.cap)
      for (const field::Goldilocks& x : d) observe(x);
  }

  field::Goldilocks sample() {
    if (input_len_ > 0 || output_len_ == 0) duplexing();
    GQ_CHECK(output_len_ > 0, "Output buffer should be non-empty");
    return output_[--output_len_];
  }

  // Two samples: the first is limb 0.
  field::BinomialExtension sample_ext_element() {
    const field::Goldilocks c0 = sample();
    const field::Goldilocks c1 = sample();
    return {c0, c1};
  }

  // The low `bits` bits of one canonicalised sample; no rejection (0 bits still draws a sample).
  std::size_t sample_bits(std::size_t bits) {
    GQ_CHECK(bits < 64, "assertion failed: bits < (usize::BITS as usize)");
    const std::uint64_t x = sample().as_canonical_u64();
    return static_cast<std::size_t>(x & ((std::uint64_t{1} << bits) - 1));
  }

  // Finds the smallest witness in [0, p) that passes `check_witness` and leaves the transcript as
  // that check leaves it. 0 bits: witness 0, nothing observed or sampled.
  field::Goldilocks grind(std::size_t bits);

  const Tip5State& sponge_state() const { return state_; }
  std::size_t pending_inputs() const { return input_len_; }
  std::size_t pending_outputs() const { return output_len_; }
  field::Goldilocks pending_input(std::size_t i) const { return input_[i]; }

  friend bool operator==(const DuplexChallenger& a, const DuplexChallenger& b) {
    if (a.input_len_ != b.input_len_ || a.output_len_ != b.output_len_) return false;
    for (std::size_t i = 0; i < a.input_len_; ++i)
      if (a.input_[i].word() != b.input_[i].word()) return false;
    for (std::size_t i = 0; i < a.output_len_; ++i)
      if (a.output_[i].word() != b.output_[i].word()) return false;
    for (std::size_t i = 0; i < WIDTH; ++i)
      if (a.state_[i].word() != b.state_[i].word()) return false;
    return true;
  }

 private:
  std::array<field::Goldilocks, RATE> input_{};
  std::size_t input_len_ = 0;
  std::array<field::Goldilocks, RATE> output_{};
  std::size_t output_len_ = 0;
  Tip5State state_{};
};

template <Tip5LikePermutation Perm>
field::Goldilocks DuplexChallenger<Perm>::grind(std::size_t bits) {
  GQ_SPAN(Debug, "qn_challenger::grinding_challenger", "grind for proof-of-work witness");
  GQ_CHECK(bits < 64, "bit count must be valid");
  if (bits == 0) return field::Goldilocks::zero();
  // The sponge image that observing one more value and sampling would permute: the pending
  // inputs, the candidate's slot at lane c, zeros up to lane 9, lane 10 advanced by c + 1.
  const std::size_t c = input_len_;
  Tip5State image = state_;
  for (std::size_t i = 0; i < c; ++i) image[i] = input_[i];
  for (std::size_t i = c + 1; i < RATE; ++i) image[i] = field::Goldilocks::zero();
  image[RATE] += field::Goldilocks(c + 1);
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const std::optional<std::uint64_t> found =
      detail::find_smallest_witness(field::Goldilocks::order, [&](std::uint64_t w) {
        Tip5State s = image;
        s[c] = field::Goldilocks(w);
        Perm::permute_mut(s);
        return (s[RATE - 1].as_canonical_u64() & mask) == 0;
      });
  GQ_CHECK(found.has_value(), "failed to find proof-of-work witness");
  const field::Goldilocks witness(*found);
  GQ_CHECK(this->check_witness(bits, witness), "assertion failed: self.check_witness(bits, witness)");
  return witness;
}

}  // namespace gq::hash
