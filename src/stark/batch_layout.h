#pragma once
// The commitment batches a batch proof opens, and their order. The order fixes the transcript:
// the opened values are observed, and the queries answered, batch by batch in this order.
//
//   Main          every instance's trace, in instance order; always present;
//   Quotient      every instance's quotient chunks, in instance order; always present;
//   Preprocessed  one matrix per instance with preprocessed columns, in the order of the
//                 preprocessed commitment; present when the batch has that commitment;
//   Permutation   one matrix per instance with lookups, in instance order; present when some
//                 instance has a lookup.
//
// The prover, the verifier and the in-circuit verifier all lay out their opening batches, and
// find a batch's opened values, through this one description.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/check.h"

namespace gq::stark {

enum class CommittedBatch : std::uint8_t { Main, Quotient, Preprocessed, Permutation };

class BatchLayout {
 public:
  constexpr BatchLayout(bool has_preprocessed, bool has_permutation) {
    order_[count_++] = CommittedBatch::Main;
    order_[count_++] = CommittedBatch::Quotient;
    if (has_preprocessed) order_[count_++] = CommittedBatch::Preprocessed;
    if (has_permutation) order_[count_++] = CommittedBatch::Permutation;
  }

  // The batches present, in opening order.
  constexpr const CommittedBatch* begin() const { return order_.data(); }
  constexpr const CommittedBatch* end() const { return order_.data() + count_; }
  constexpr std::size_t size() const { return count_; }

  constexpr bool has(CommittedBatch batch) const {
    for (std::size_t k = 0; k < count_; ++k)
      if (order_[k] == batch) return true;
    return false;
  }

  // The position of a batch among those present; aborts when it is absent.
  constexpr std::size_t position(CommittedBatch batch) const {
    for (std::size_t k = 0; k < count_; ++k)
      if (order_[k] == batch) return k;
    GQ_CHECK(false, "a batch the proof does not commit has no position");
    return count_;
  }

 private:
  std::array<CommittedBatch, 4> order_{};
  std::size_t count_ = 0;
};

}  // namespace gq::stark
