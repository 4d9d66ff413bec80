#pragma once
// The rows the quotient reads of one committed matrix, in lane form: for a run of consecutive
// groups of W points (W lanes of P), the local rows of the group (points j .. j+W-1) and its next
// rows (points j+step .. j+step+W-1, step the quotient degree, wrapping around the domain).
//
// The next rows of group g are the local rows of the groups step / W and step / W + 1 after it,
// shifted by step mod W lanes. So the stream keeps those few later groups transposed in a ring
// and reads every row of the matrix once: a group is transposed when it enters the ring, and its
// next rows are the ring's slot (a shift of two slots when step is not a multiple of W). A ring of
// more than `max_ring` groups (a quotient degree far above the lane count) would outgrow the
// cache; the stream then transposes the local and the next rows of every group directly.
// With one lane (scalar `Goldilocks`) the windows are the matrix's own rows: nothing is copied.

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include "field/goldilocks.h"
#include "fri/two_adic_pcs.h"
#include "stark/detail/lane_transpose.h"

namespace gq::stark::detail {

template <class P>
constexpr std::size_t lanes_of() {
  if constexpr (std::is_same_v<P, field::Goldilocks>) {
    return 1;
  } else {
    return P::WIDTH;
  }
}

// All columns of the given logical rows (one per lane), transposed into lane form.
template <class P>
void gather_columns(const fri::DomainEvaluations& m, const std::array<std::size_t, lanes_of<P>()>& rows,
                    P* out) {
  constexpr std::size_t W = lanes_of<P>();
  std::array<const field::Goldilocks*, W> ptr;
  for (std::size_t l = 0; l < W; ++l) ptr[l] = m.row(rows[l]).data();
  transpose_rows(ptr, m.width(), out);
}

template <class P>
class WindowStream {
 public:
  static constexpr std::size_t W = lanes_of<P>();
  static constexpr std::size_t max_ring = 6;

  // `m` has 2^log_n logical rows (a part of a coset followed by its successors' part counts
  // both); `step` is the distance of a point's next row.
  WindowStream(const fri::DomainEvaluations& m, std::size_t step)
      : m_(m), width_(m.width()), mask_(m.logical_height() - 1), step_(step) {
    if constexpr (W > 1) {
      const std::size_t reach = step / W + (step % W != 0 ? 1 : 0);
      ring_len_ = reach + 1 <= max_ring ? reach + 1 : 0;
      if (ring_len_ != 0) {
        ring_.resize(ring_len_ * width_);
        if (step % W != 0) shifted_.resize(width_);
      } else {
        local_.resize(width_);
        shifted_.resize(width_);
      }
    }
  }

  // Positions the stream on the group of points j .. j+W-1 (j a multiple of W).
  void start(std::size_t j) {
    group_ = j / W;
    if constexpr (W > 1) {
      if (ring_len_ != 0) {
        for (std::size_t k = 0; k < ring_len_; ++k) fill_slot(group_ + k);
        compose_next();
      } else {
        gather_direct();
      }
    }
  }

  // Moves to the following group.
  void advance() {
    ++group_;
    if constexpr (W > 1) {
      if (ring_len_ != 0) {
        fill_slot(group_ + ring_len_ - 1);
        compose_next();
      } else {
        gather_direct();
      }
    }
  }

  std::span<const P> local() const {
    if constexpr (W == 1) {
      return m_.row(group_ & mask_);
    } else {
      return ring_len_ != 0 ? slot(group_) : std::span<const P>(local_);
    }
  }
  std::span<const P> next() const {
    if constexpr (W == 1) {
      return m_.row((group_ + step_) & mask_);
    } else {
      if (ring_len_ != 0 && shifted_.empty()) return slot(group_ + step_ / W);
      return shifted_;
    }
  }

 private:
  std::span<const P> slot(std::size_t group) const {
    return std::span<const P>(ring_).subspan((group % ring_len_) * width_, width_);
  }

  // Transposes the rows of group `group` (wrapping around the domain) into `out`.
  void gather_group(std::size_t first_point, P* out) const {
    std::array<std::size_t, W> rows;
    for (std::size_t l = 0; l < W; ++l) rows[l] = (first_point + l) & mask_;
    gather_columns<P>(m_, rows, out);
  }

  void fill_slot(std::size_t group) { gather_group(group * W, ring_.data() + (group % ring_len_) * width_); }

  void compose_next() {
    if (shifted_.empty()) return;
    const std::size_t t = group_ + step_ / W;
    shift_lanes(slot(t).data(), slot(t + 1).data(), step_ % W, width_, shifted_.data());
  }

  void gather_direct() {
    gather_group(group_ * W, local_.data());
    gather_group(group_ * W + step_, shifted_.data());
  }

  const fri::DomainEvaluations& m_;
  std::size_t width_;
  std::size_t mask_;
  std::size_t step_;
  std::size_t group_ = 0;
  std::size_t ring_len_ = 0;
  std::vector<P> ring_;     // ring_len_ groups of width_ values
  std::vector<P> shifted_;  // the next rows when they are not one ring slot
  std::vector<P> local_;    // the local rows without a ring
};

}  // namespace gq::stark::detail
