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
//
// The streams run inside the quotient's kernels, which allocate nothing: their lane values live
// in the scratch the caller hands the kernel, cut by `ScratchCarver`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "field/goldilocks.h"
#include "fri/two_adic_pcs.h"
#include "platform/check.h"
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

// A matrix the quotient reads: its rows (logical row r: `rows->row(r)`), width and row mask.
struct QuotientMatrix {
  const fri::DomainEvaluations* rows = nullptr;
  std::size_t width = 0;
  std::size_t mask = 0;  // logical height - 1
};

inline QuotientMatrix quotient_matrix(const fri::DomainEvaluations* m) {
  if (m == nullptr) return {};
  return {m, m->width(), m->logical_height() - 1};
}

// Cuts spans of lane values (P, or the extension over P) from a buffer of words, each on a
// 64-byte boundary of the buffer, which must itself be 64-byte aligned; over an empty buffer it
// only counts the words the spans take.
template <class P>
class ScratchCarver {
 public:
  explicit ScratchCarver(std::span<std::uint64_t> words) : words_(words) {
    GQ_CHECK(reinterpret_cast<std::uintptr_t>(words.data()) % 64 == 0, "quotient scratch must be 64-byte aligned");
  }

  template <class T>
  std::span<T> take(std::size_t n) {
    static_assert(sizeof(T) % sizeof(std::uint64_t) == 0 && alignof(T) <= 64);
    const std::size_t start = used_;
    used_ += (n * sizeof(T) / sizeof(std::uint64_t) + 7) / 8 * 8;
    if (words_.empty()) return {};
    GQ_CHECK(used_ <= words_.size(), "quotient scratch smaller than its kernel asked");
    return std::span<T>(reinterpret_cast<T*>(words_.data() + start), n);
  }

  // The words taken so far (whole cache lines).
  std::size_t used() const { return used_; }

 private:
  std::span<std::uint64_t> words_;
  std::size_t used_ = 0;
};

// All columns of the given logical rows (one per lane), transposed into lane form.
template <class P>
void gather_columns(const QuotientMatrix& m, const std::array<std::size_t, lanes_of<P>()>& rows, P* out) {
  constexpr std::size_t W = lanes_of<P>();
  std::array<const field::Goldilocks*, W> ptr;
  for (std::size_t l = 0; l < W; ++l) ptr[l] = m.rows->row(rows[l]).data();
  LaneMoves<P>::transpose_rows(ptr, m.width, out);
}

template <class P>
class WindowStream {
 public:
  static constexpr std::size_t W = lanes_of<P>();
  static constexpr std::size_t max_ring = 6;

  // The lane values of scratch a stream over `width` columns whose next rows lie `step` points on
  // holds.
  static constexpr std::size_t scratch_size(std::size_t width, std::size_t step) {
    if constexpr (W == 1) {
      return 0;
    } else {
      const std::size_t ring = ring_length(step);
      if (ring == 0) return 2 * width;
      return ring * width + (step % W != 0 ? width : 0);
    }
  }

  // `m` has 2^log_n logical rows (a part of a coset followed by its successors' part counts
  // both); `step` is the distance of a point's next row; `scratch` holds scratch_size values.
  WindowStream(const QuotientMatrix& m, std::size_t step, std::span<P> scratch) : m_(m), step_(step) {
    if constexpr (W > 1) {
      GQ_CHECK(scratch.size() == scratch_size(m.width, step), "a window stream's scratch has its own size");
      const std::size_t width = m.width;
      ring_len_ = ring_length(step);
      if (ring_len_ != 0) {
        ring_ = scratch.first(ring_len_ * width);
        shifted_ = scratch.subspan(ring_len_ * width);
      } else {
        local_ = scratch.first(width);
        shifted_ = scratch.subspan(width);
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
      return m_.rows->row(group_ & m_.mask);
    } else {
      return ring_len_ != 0 ? slot(group_) : std::span<const P>(local_);
    }
  }
  std::span<const P> next() const {
    if constexpr (W == 1) {
      return m_.rows->row((group_ + step_) & m_.mask);
    } else {
      if (ring_len_ != 0 && shifted_.empty()) return slot(group_ + step_ / W);
      return shifted_;
    }
  }

 private:
  // Groups in the ring: the group itself and those its next rows reach; 0 for direct reads.
  static constexpr std::size_t ring_length(std::size_t step) {
    const std::size_t reach = step / W + (step % W != 0 ? 1 : 0);
    return reach + 1 <= max_ring ? reach + 1 : 0;
  }

  std::span<const P> slot(std::size_t group) const {
    return std::span<const P>(ring_).subspan((group % ring_len_) * m_.width, m_.width);
  }

  // Transposes the rows of group `group` (wrapping around the domain) into `out`.
  void gather_group(std::size_t first_point, P* out) const {
    std::array<std::size_t, W> rows;
    for (std::size_t l = 0; l < W; ++l) rows[l] = (first_point + l) & m_.mask;
    gather_columns<P>(m_, rows, out);
  }

  void fill_slot(std::size_t group) { gather_group(group * W, ring_.data() + (group % ring_len_) * m_.width); }

  void compose_next() {
    if (shifted_.empty()) return;
    const std::size_t t = group_ + step_ / W;
    LaneMoves<P>::shift_lanes(slot(t).data(), slot(t + 1).data(), step_ % W, m_.width, shifted_.data());
  }

  void gather_direct() {
    gather_group(group_ * W, local_.data());
    gather_group(group_ * W + step_, shifted_.data());
  }

  QuotientMatrix m_;
  std::size_t step_;
  std::size_t group_ = 0;
  std::size_t ring_len_ = 0;
  std::span<P> ring_;     // ring_len_ groups of width values
  std::span<P> shifted_;  // the next rows when they are not one ring slot
  std::span<P> local_;    // the local rows without a ring
};

}  // namespace gq::stark::detail
