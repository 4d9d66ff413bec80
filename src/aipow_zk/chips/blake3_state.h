#pragma once
// Blake3State: the view of one 264-cell snapshot of a BLAKE3 compression state in the trace.
//
// The words that the G function updates by addition (its a and c operands, v[0..3] and v[8..11])
// are stored whole; the words it updates by XOR and rotation (b and d, v[4..7] and v[12..15]) as
// 32 bit cells each, least significant first, so a rotation is a re-indexing of cells:
//   offsets   0..3    v[0..3]                 -> w[0..3]
//             4..131  bits of v[4..7]         -> bv[0..3]
//           132..135  v[8..11]                -> w[4..7]
//           136..263  bits of v[12..15]       -> bv[4..7]
// The view refers to the row's own cells; it copies nothing.

#include <cstddef>
#include <span>

#include "aipow_zk/composite_layout.h"
#include "platform/check.h"

namespace gq::aipow_zk::chips {

inline constexpr std::size_t blake3_state_width = col::blake3_snapshot_width;
inline constexpr std::size_t blake3_state_words_lo = 0;    // v[0..3]
inline constexpr std::size_t blake3_state_bits_lo = 4;     // bits of v[4..7]
inline constexpr std::size_t blake3_state_words_hi = 132;  // v[8..11]
inline constexpr std::size_t blake3_state_bits_hi = 136;   // bits of v[12..15]
static_assert(blake3_state_bits_hi + 4 * 32 == blake3_state_width);

template <class Var>
class Blake3State {
 public:
  // The cells must number exactly 264 (else a failed equality of the two sizes).
  static Blake3State from_slice(std::span<const Var> cells) {
    if (cells.size() != blake3_state_width)
      platform::sizes_differ(cells.size(), blake3_state_width,
                             "Blake3State::from_slice expects a 264-cell snapshot");
    return Blake3State(cells);
  }

  // Whole word k (0..7): v[k] for k < 4, v[4 + k] for k >= 4.
  const Var& w(std::size_t k) const {
    return cells_[k < 4 ? blake3_state_words_lo + k : blake3_state_words_hi + (k - 4)];
  }
  // Bit vector k (0..7): the bits of v[4 + k] for k < 4, of v[8 + k] for k >= 4.
  std::span<const Var> bv(std::size_t k) const {
    return cells_.subspan(k < 4 ? blake3_state_bits_lo + 32 * k : blake3_state_bits_hi + 32 * (k - 4), 32);
  }

 private:
  explicit Blake3State(std::span<const Var> cells) : cells_(cells) {}

  std::span<const Var> cells_;
};

}  // namespace gq::aipow_zk::chips
