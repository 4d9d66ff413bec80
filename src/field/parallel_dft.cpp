#include "field/parallel_dft.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "field/detail/radix2_strip.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/packed_goldilocks.h"
#include "field/powers.h"
#include "field/vector_ops.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

constexpr const char* dft_target = "qn_dft::radix_2_dit_parallel";

// Orders coset keys by log size, then by the canonical shift.
struct CosetKeyLess {
  bool operator()(const std::pair<std::size_t, Goldilocks>& a, const std::pair<std::size_t, Goldilocks>& b) const {
    if (a.first != b.first) return a.first < b.first;
    return a.second.as_canonical_u64() < b.second.as_canonical_u64();
  }
};

std::atomic<bool> force_portable{false};

}  // namespace

struct ParallelDft::Maps {
  detail::LockedMap<std::size_t, TwiddlePair> forward;
  detail::LockedMap<std::pair<std::size_t, Goldilocks>, CosetTwiddles, CosetKeyLess> coset;
  detail::LockedMap<std::size_t, TwiddlePair> inverse;
};

ParallelDft::ParallelDft() : maps_(std::make_shared<Maps>()) {}

std::shared_ptr<const TwiddlePair> ParallelDft::get_twiddles(std::size_t n) const {
  return maps_->forward.get_or_insert(n, [n] { return twiddles_for_log_size(n); });
}
std::shared_ptr<const TwiddlePair> ParallelDft::get_inverse_twiddles(std::size_t n) const {
  return maps_->inverse.get_or_insert(n, [n] { return inverse_twiddles_for_log_size(n); });
}
std::shared_ptr<const CosetTwiddles> ParallelDft::get_coset_twiddles(std::size_t n, Goldilocks shift) const {
  return maps_->coset.get_or_insert({n, shift}, [n, shift] { return coset_twiddles_for_log_size(n, shift); });
}
std::size_t ParallelDft::cached_forward() const { return maps_->forward.size(); }
std::size_t ParallelDft::cached_coset() const { return maps_->coset.size(); }
std::size_t ParallelDft::cached_inverse() const { return maps_->inverse.size(); }

namespace detail {

void force_dft_kernel_for_testing(DftKernel kernel) { force_portable.store(kernel == DftKernel::Portable); }
DftKernel active_dft_kernel() { return force_portable.load() ? DftKernel::Portable : DftKernel::Vector; }

}  // namespace detail

Goldilocks inverse_power_of_two(std::size_t n) {
  if (n == 0) return Goldilocks::one();
  if (n == 1) return Goldilocks::one_half();
  return Goldilocks::two().exp_u64(192 - n).canonical();
}

void divide_by_height(MatrixViewMut<Goldilocks> m) {
  GQ_SPAN(Info, "qn_dft::util", "divide_by_height");
  const std::size_t n = log2_strict(m.height());
  scale_slice_in_place(m.values(), inverse_power_of_two(n));
}

void coset_shift_rows(MatrixViewMut<Goldilocks> m, Goldilocks s) {
  if (s.as_canonical_u64() == 1) return;
  const std::size_t w = m.width();
  GQ_CHECK(w != 0, "attempt to divide by zero");
  const std::size_t rows = std::max<std::size_t>(1, w <= 32768 ? 32768 / w : 0);
  platform::parallel_chunks(m.height(), rows, [&](std::size_t, std::size_t lo, std::size_t hi) {
    Goldilocks q = s.exp_u64(lo);
    for (std::size_t r = lo; r < hi; ++r) {
      for (Goldilocks& v : m.row_mut(r)) v *= q;
      q *= s;
    }
  });
}

namespace {

// Widest strip whose scratch (h rows of it) stays near 1 MiB, 8 to 32 columns (narrower strips
// spend more per row pair than they save in cache).
std::size_t strip_width(std::size_t h) {
  const std::size_t cols = (std::size_t{1} << 17) / h;
  return std::clamp<std::size_t>(cols / 4 * 4, 8, 32);
}

// Matrices up to this width are transformed as one strip, in place or straight into the output.
constexpr std::size_t whole_width = 32;

thread_local FieldVector<Goldilocks> scratch_a;
thread_local FieldVector<Goldilocks> scratch_b;

Goldilocks* scratch(FieldVector<Goldilocks>& buf, std::size_t n) {
  if (buf.size() < n) buf.resize(n);
  return buf.data();
}


// Runs body(col0, cols, scratch_a, scratch_b) for every strip of a wide matrix. Many strips run
// in parallel, each sequential inside; with few strips they run one after another and the
// transform parallelises inside (then the scratch must not be thread-local: a waiting worker
// may start another strip).
template <class Body>
void for_each_strip(std::size_t w, std::size_t h, std::size_t scratch_rows_b, Body&& body) {
  const std::size_t c = strip_width(h);
  const std::size_t strips = (w + c - 1) / c;
  if (strips >= 2 * platform::worker_count()) {
    platform::parallel_for(0, strips, [&](std::size_t s) {
      const std::size_t col0 = s * c;
      const std::size_t cols = std::min(c, w - col0);
      body(col0, cols, scratch(scratch_a, h * c), scratch(scratch_b, scratch_rows_b * c), false);
    });
  } else {
    FieldVector<Goldilocks> a(h * c), b(scratch_rows_b * c);
    for (std::size_t s = 0; s < strips; ++s) {
      const std::size_t col0 = s * c;
      body(col0, std::min(c, w - col0), a.data(), b.data(), true);
    }
  }
}

template <class P>
struct Engine {
  // Forward: coefficients (natural, or bit-reversed when `reversed`) times scale[i] on row i,
  // to evaluations in bit-reversed order. src and dst may be the same view.
  static void forward(std::size_t n, MatrixView<Goldilocks> src, bool reversed, MatrixViewMut<Goldilocks> dst,
                      const Goldilocks* table, const Goldilocks* scale) {
    const std::size_t h = std::size_t{1} << n;
    const std::size_t w = src.width();
    const bool in_place = src.values().data() == dst.values().data();
    if (w <= whole_width) {
      detail::StripIn in{src.values().data(), w, reversed};
      if (in_place) {
        if (reversed) reverse_matrix_index_bits(dst);
        in = {};
      }
      detail::radix2_strip<P, true>(n, w, in, {dst.values().data(), w}, table, scale, true);
      return;
    }
    for_each_strip(w, h, 0, [&](std::size_t col0, std::size_t cols, Goldilocks* k, Goldilocks*, bool inner) {
      detail::radix2_strip<P, true>(n, cols, {src.values().data() + col0, w, reversed}, {k, cols}, table, scale, inner,
                                    {dst.values().data() + col0, w});
    });
  }

  // Inverse: evaluations in natural order to (coefficients of x^i) times scale[i]; without a
  // scale the coefficients come out multiplied by h. src and dst may be the same view.
  static void inverse(std::size_t n, MatrixView<Goldilocks> src, MatrixViewMut<Goldilocks> dst,
                      const Goldilocks* table, const Goldilocks* scale) {
    const std::size_t h = std::size_t{1} << n;
    const std::size_t w = src.width();
    if (w <= whole_width) {
      detail::StripIn in{src.values().data(), w, true};
      if (src.values().data() == dst.values().data()) {
        reverse_matrix_index_bits(dst);
        in = {};
      }
      detail::radix2_strip<P, false>(n, w, in, {dst.values().data(), w}, table, scale, true);
      return;
    }
    for_each_strip(w, h, 0, [&](std::size_t col0, std::size_t cols, Goldilocks* k, Goldilocks*, bool inner) {
      detail::radix2_strip<P, false>(n, cols, {src.values().data() + col0, w, true}, {k, cols}, table, scale, inner,
                                     {dst.values().data() + col0, w});
    });
  }

  // The low-degree extension: evaluations (natural) to coefficients, then one forward transform
  // per coset, block c of the output holding the coset of shift_tables[c].
  static void lde(std::size_t n, std::size_t added_bits, RowMajorMatrix<Goldilocks>& input,
                  RowMajorMatrix<Goldilocks>& output, const Goldilocks* inverse_table, const Goldilocks* forward_table,
                  const std::vector<std::vector<Goldilocks>>& shift_tables) {
    const std::size_t h = std::size_t{1} << n;
    const std::size_t w = input.width();
    const std::size_t cosets = std::size_t{1} << added_bits;
    if (w <= whole_width) {
      reverse_matrix_index_bits(input);
      detail::radix2_strip<P, false>(n, w, {}, {input.values().data(), w}, inverse_table, nullptr, true);
      for (std::size_t c = 0; c < cosets; ++c) {
        detail::radix2_strip<P, true>(n, w, {input.values().data(), w, false},
                                      {output.values().data() + c * h * w, w}, forward_table,
                                      shift_tables[c].data(), true);
      }
      return;
    }
    for_each_strip(w, h, h, [&](std::size_t col0, std::size_t cols, Goldilocks* k, Goldilocks* d, bool inner) {
      detail::radix2_strip<P, false>(n, cols, {input.values().data() + col0, w, true}, {k, cols}, inverse_table,
                                     nullptr, inner);
      for (std::size_t c = 0; c < cosets; ++c) {
        detail::radix2_strip<P, true>(n, cols, {k, cols, false}, {d, cols}, forward_table, shift_tables[c].data(),
                                      inner, {output.values().data() + c * h * w + col0, w});
      }
    });
  }
};

template <class F>
void with_engine(F&& f) {
  if (detail::active_dft_kernel() == detail::DftKernel::Portable) {
    f(Engine<PackedGoldilocksPortable>{});
  } else {
    f(Engine<PackedGoldilocks>{});
  }
}

std::vector<Goldilocks> shift_powers(Goldilocks shift, Goldilocks start, std::size_t h) {
  return collect_powers(shift, start, h);
}

}  // namespace

BitReversedRowView<Goldilocks> coset_lde_batch_with_transform(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                                              std::size_t added_bits, Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_lde_batch_with_transform");
  GQ_EVENT(Debug, dft_target, "coset_lde_batch_with_transform dims={}x{} added_bits={}", matrix.width(),
           matrix.height(), added_bits);
  const std::size_t h = matrix.height();
  const std::size_t n = log2_strict(h);
  const std::size_t w = matrix.width();
  GQ_CHECK(n + added_bits <= Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  const auto inv = dft.get_inverse_twiddles(n);
  const auto fwd = dft.get_twiddles(n);
  // Block c of the output is the coset shift * g^rev(c) * <w_n>; its coefficients are scaled by
  // (shift * g^rev(c))^i / h, which also completes the inverse transform's division by h.
  const Goldilocks g = Goldilocks::two_adic_generator(n + added_bits);
  const Goldilocks inv_h = inverse_power_of_two(n);
  const std::size_t cosets = std::size_t{1} << added_bits;
  std::vector<std::vector<Goldilocks>> shift_tables(cosets);
  platform::parallel_for(0, cosets, [&](std::size_t c) {
    const Goldilocks s = shift * g.exp_u64(reverse_bits_len(c, added_bits));
    shift_tables[c] = shift_powers(s, inv_h, h);
  });
  RowMajorMatrix<Goldilocks> output;
  {
    GQ_SPAN(Debug, dft_target, "reserve_exact");
    output = RowMajorMatrix<Goldilocks>(FieldVector<Goldilocks>(w * (h << added_bits)), w);
  }
  with_engine([&](auto engine) {
    engine.lde(n, added_bits, matrix, output, inv->natural.data(), fwd->natural.data(), shift_tables);
  });
  return BitReversedRowView<Goldilocks>(std::move(output), n + added_bits);
}

BitReversedRowView<Goldilocks> coset_dft_batch(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                               Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft");
  const std::size_t n = log2_strict(matrix.height());
  const auto fwd = dft.get_twiddles(n);
  const bool unit = shift.as_canonical_u64() == 1;
  const std::vector<Goldilocks> scale = unit ? std::vector<Goldilocks>{} : shift_powers(shift, Goldilocks::one(), matrix.height());
  with_engine([&](auto engine) {
    engine.forward(n, matrix.as_view(), false, matrix.as_view_mut(), fwd->natural.data(), unit ? nullptr : scale.data());
  });
  return BitReversedRowView<Goldilocks>(std::move(matrix), n);
}

RowMajorMatrix<Goldilocks> coset_idft_batch(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                            Goldilocks shift) {
  const std::size_t n = log2_strict(matrix.height());
  const Goldilocks shift_inv = shift.inverse();
  const auto inv = dft.get_inverse_twiddles(n);
  const std::vector<Goldilocks> scale = shift_powers(shift_inv, inverse_power_of_two(n), matrix.height());
  with_engine([&](auto engine) {
    engine.inverse(n, matrix.as_view(), matrix.as_view_mut(), inv->natural.data(), scale.data());
  });
  return matrix;
}

void coset_dft(const ParallelDft& dft, MatrixViewMut<Goldilocks> view, Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft");
  const std::size_t n = log2_strict(view.height());
  const auto fwd = dft.get_twiddles(n);
  const std::vector<Goldilocks> scale = shift_powers(shift, Goldilocks::one(), view.height());
  with_engine([&](auto engine) { engine.forward(n, view.as_view(), true, view, fwd->natural.data(), scale.data()); });
}

void coset_dft_oop(const ParallelDft& dft, MatrixView<Goldilocks> src, MatrixViewMut<Goldilocks> dst,
                   Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft_oop");
  GQ_CHECK(src.dimensions() == dst.dimensions(), "assertion `left == right` failed: coset_dft_oop dimensions");
  const std::size_t n = log2_strict(src.height());
  const auto fwd = dft.get_twiddles(n);
  const std::vector<Goldilocks> scale = shift_powers(shift, Goldilocks::one(), src.height());
  with_engine([&](auto engine) { engine.forward(n, src, true, dst, fwd->natural.data(), scale.data()); });
}

}  // namespace gq::field
