#include "field/parallel_dft.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "field/detail/coset_stage_table.h"
#include "field/detail/dft_kernels.h"
#include "field/detail/strip_transform.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/powers.h"
#include "field/vector_ops.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

constexpr const char* dft_target = "qn_dft::radix_2_dit_parallel";

}  // namespace

struct ParallelDft::Maps {
  // Orders coset keys by log size, then by the canonical shift. A member, not a type of this
  // file's anonymous namespace: Maps has external linkage, and in a unity build GCC warns of the
  // anonymous type in it.
  struct CosetKeyLess {
    bool operator()(const std::pair<std::size_t, Goldilocks>& a, const std::pair<std::size_t, Goldilocks>& b) const {
      if (a.first != b.first) return a.first < b.first;
      return a.second.as_canonical_u64() < b.second.as_canonical_u64();
    }
  };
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

Goldilocks inverse_power_of_two(std::size_t n) {
  if (n == 0) return Goldilocks::one();
  if (n == 1) return Goldilocks::one_half();
  return Goldilocks::two().exp_u64(192 - n).canonical();
}

void divide_by_height(MatrixViewMut<Goldilocks> m) {
  GQ_SPAN(Info, "qn_dft::util", "divide_by_height");
  GQ_EVENT(Info, "qn_dft::util", "divide_by_height dims={}x{}", m.width(), m.height());
  const std::size_t n = log2_strict(m.height());
  scale_slice_in_place(m.values(), inverse_power_of_two(n));
}

void coset_shift_rows(MatrixViewMut<Goldilocks> m, Goldilocks s) {
  if (s.as_canonical_u64() == 1) return;
  const std::size_t w = m.width();
  GQ_CHECK(w != 0, "attempt to divide by zero");
  const std::size_t rows = rows_for_cells(w, 32768);
  platform::parallel_chunks(m.height(), rows, [&](std::size_t, std::size_t lo, std::size_t hi) {
    Goldilocks q = s.exp_u64(lo);
    for (std::size_t r = lo; r < hi; ++r) {
      for (Goldilocks& v : m.row_mut(r)) v *= q;
      q *= s;
    }
  });
}

namespace {

// Matrices up to this width are transformed as one strip, in place or straight into the output.
constexpr std::size_t whole_width = 32;

// Forward transforms of natural coefficients in rows of at least 256 values, 2^8 to 2^18 rows,
// run as two passes over blocks of rows (Engine::forward_row_passes) instead of column strips:
// a strip of such rows would take one short segment of every row of the matrix.
inline bool uses_row_passes(std::size_t n, std::size_t w) { return w >= 256 && n >= 8 && n <= 18; }

// The columns a row pass takes at a time on 2^m rows: about 128 KiB of values, whole lines.
inline std::size_t row_pass_chunk(std::size_t m) {
  return std::clamp<std::size_t>((std::size_t{1} << 14) >> m, 8, 256);
}

// Scratch buffers of one call, handed to the strips that run at the same time and freed with
// the call: buffers kept per worker between calls would hold h rows of strip (tens of MiB at
// a million rows) on every worker for the rest of the process.
class ScratchPool {
 public:
  explicit ScratchPool(std::size_t n) : n_(n) {}

  FieldVector<Goldilocks> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        FieldVector<Goldilocks> v = std::move(free_.back());
        free_.pop_back();
        return v;
      }
    }
    return FieldVector<Goldilocks>(n_);
  }
  void give(FieldVector<Goldilocks> v) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(v));
  }

 private:
  std::size_t n_;
  std::mutex mutex_;
  std::vector<FieldVector<Goldilocks>> free_;
};

// Runs body(col0, cols, scratch_a, scratch_b, parallel) for every strip of a wide matrix, with
// h and scratch_rows_b rows of scratch. Many strips run in parallel, each sequential inside;
// with few strips they run one after another and the transform parallelises inside.
template <class Body>
void for_each_strip(std::size_t w, std::size_t h, std::size_t scratch_rows_b, Body&& body) {
  const std::size_t c = detail::strip_width(h);
  const std::size_t strips = (w + c - 1) / c;
  if (strips >= 2 * platform::worker_count()) {
    ScratchPool pool_a(h * c), pool_b(scratch_rows_b * c);
    platform::parallel_for(0, strips, [&](std::size_t s) {
      const std::size_t col0 = s * c;
      const std::size_t cols = std::min(c, w - col0);
      FieldVector<Goldilocks> a = pool_a.take(), b = pool_b.take();
      body(col0, cols, a.data(), b.data(), false);
      pool_a.give(std::move(a));
      pool_b.give(std::move(b));
    });
  } else {
    FieldVector<Goldilocks> a(h * c), b(scratch_rows_b * c);
    for (std::size_t s = 0; s < strips; ++s) {
      const std::size_t col0 = s * c;
      body(col0, std::min(c, w - col0), a.data(), b.data(), true);
    }
  }
}

using detail::CosetStageTable;
using detail::uniform_twiddles;

// The transforms of one call, on the DFT kernel chosen for it.
struct Engine {
  static constexpr Goldilocks one = Goldilocks::one();
  const detail::DftStripKernel& kernel;

  // One transform from src to dst (they may be the same view), the work rows gathered from
  // src in bit-reversed row order when `reversed`. Forward: coefficients (natural, or
  // bit-reversed when `reversed`) to values in bit-reversed order. Inverse: values in natural
  // order (`reversed` set) to coefficients in natural order, times `scale` (the network alone
  // gives h times the coefficients; the forward transform takes `one`).
  template <bool Inverse>
  void transform(std::size_t n, MatrixView<Goldilocks> src, bool reversed, MatrixViewMut<Goldilocks> dst,
                 const detail::StageTwiddles& tw, Goldilocks scale) {
    const std::size_t h = std::size_t{1} << n;
    const std::size_t w = src.width();
    if (w <= whole_width) {
      detail::StripIn in{src.values().data(), w, reversed, false};
      if (src.values().data() == dst.values().data()) {
        if (reversed) reverse_matrix_index_bits(dst);
        in = {nullptr, 0, false, false};
      }
      detail::strip_transform(kernel, Inverse, n, w, in, dst.values().data(), {}, tw, scale, true);
      return;
    }
    if (!Inverse && !reversed && uses_row_passes(n, w)) {
      forward_row_passes(n, src.values().data(), w, w, dst.values().data(), w, tw);
      return;
    }
    for_each_strip(w, h, 0, [&](std::size_t col0, std::size_t cols, Goldilocks* k, Goldilocks*, bool inner) {
      detail::strip_transform(kernel, Inverse, n, cols, {src.values().data() + col0, w, reversed, false}, k,
                              {dst.values().data() + col0, w}, tw, scale, inner);
    });
  }

  void forward(std::size_t n, MatrixView<Goldilocks> src, bool reversed, MatrixViewMut<Goldilocks> dst,
               const detail::StageTwiddles& tw) {
    transform<false>(n, src, reversed, dst, tw, one);
  }

  void inverse(std::size_t n, MatrixView<Goldilocks> src, MatrixViewMut<Goldilocks> dst,
               const detail::StageTwiddles& tw, Goldilocks scale) {
    transform<true>(n, src, true, dst, tw, scale);
  }

  // The low-degree extension: values (natural) to coefficients / h, then one forward transform
  // per coset, block c of the output on the coset of coset_tw[c].
  void lde(std::size_t n, std::size_t added_bits, MatrixView<Goldilocks> input,
           RowMajorMatrix<Goldilocks>& output, const detail::StageTwiddles& inverse_tw, Goldilocks scale,
           const std::vector<CosetStageTable>& coset_tw) {
    const std::size_t h = std::size_t{1} << n;
    const std::size_t w = input.width();
    const std::size_t cosets = std::size_t{1} << added_bits;
    if (w <= whole_width) {
      // The coefficients go to the last output block, which its own coset transforms in place
      // after the others have read them.
      Goldilocks* coeffs = output.values().data() + (cosets - 1) * h * w;
      detail::strip_transform(kernel, true, n, w, {input.values().data(), w, true, false}, coeffs, {},
                              inverse_tw, scale, true);
      for (std::size_t c = 0; c < cosets; ++c) {
        const detail::StripIn in =
            c + 1 == cosets ? detail::StripIn{} : detail::StripIn{coeffs, w, false, true};
        detail::strip_transform(kernel, false, n, w, in, output.values().data() + c * h * w, {},
                                coset_tw[c].view, one, true);
      }
      return;
    }
    for_each_strip(w, h, h,
                   [&](std::size_t col0, std::size_t cols, Goldilocks* k, Goldilocks* d, bool inner) {
                     lde_strip(n, cols, input.values().data() + col0, w, output.values().data() + col0, w, k, d,
                               inverse_tw, scale, coset_tw, inner);
                   });
  }

  // One strip of a low-degree extension: `cols` columns of values in natural order (row stride
  // in_stride) to coefficients / h in k, then block c of the output (rows c h .. c h + h - 1,
  // row stride out_stride) on the coset of coset_tw[c], each forward transform working in d.
  // With `coefficients` (row stride in_stride, usually the input's own columns), the strip's
  // coefficients are also written there.
  void lde_strip(std::size_t n, std::size_t cols, const Goldilocks* in, std::size_t in_stride,
                 Goldilocks* out, std::size_t out_stride, Goldilocks* k, Goldilocks* d,
                 const detail::StageTwiddles& inverse_tw, Goldilocks scale,
                 std::span<const CosetStageTable> coset_tw, bool inner, Goldilocks* coefficients = nullptr,
                 std::span<const char> turn = {}) {
    const std::size_t h = std::size_t{1} << n;
    detail::strip_transform(kernel, true, n, cols, {in, in_stride, true, false}, k, {}, inverse_tw, scale,
                            inner);
    if (coefficients != nullptr) {
      // The rows of a band lie a row of the whole matrix apart (tens of KiB), in runs no
      // prefetcher follows, and each store would wait for its line: their lines are asked for
      // `ahead` rows early.
      constexpr std::size_t ahead = 16;
      for (std::size_t r = 0; r < h; ++r) {
        if (r + ahead < h) detail::prefetch_segment<1>(coefficients + (r + ahead) * in_stride, cols);
        if (turn.empty()) {
          std::copy(k + r * cols, k + (r + 1) * cols, coefficients + r * in_stride);
        } else {
          for (std::size_t c = 0; c < cols; ++c)
            if (turn[c] != 0) coefficients[r * in_stride + c] = k[r * cols + c];
        }
      }
    }
    for (std::size_t c = 0; c < coset_tw.size(); ++c) {
      detail::strip_transform(kernel, false, n, cols, {k, cols, false, true}, d,
                              {out + c * h * out_stride, out_stride}, coset_tw[c].view, one, inner);
    }
  }

  // Coefficients in natural order (the first `w` columns of `src`, row stride its width) to
  // values in bit-reversed order, written to the first `w` columns of rows of `out_stride` values
  // at `out`. The output may be the source itself when the strides agree: each strip reads all its
  // rows before it writes any.
  void forward_into(std::size_t n, MatrixView<Goldilocks> src, std::size_t w, Goldilocks* out,
                    std::size_t out_stride, const detail::StageTwiddles& tw) {
    const std::size_t h = std::size_t{1} << n;
    const std::size_t in_stride = src.width();
    if (w <= whole_width) {
      if (out_stride == w && in_stride == w) {
        detail::strip_transform(kernel, false, n, w, {src.values().data(), w, false, false}, out, {}, tw, one,
                                true);
        return;
      }
      FieldVector<Goldilocks> work(h * w);
      detail::strip_transform(kernel, false, n, w, {src.values().data(), in_stride, false, false},
                              work.data(), {out, out_stride}, tw, one, true);
      return;
    }
    if (uses_row_passes(n, w)) {
      forward_row_passes(n, src.values().data(), in_stride, w, out, out_stride, tw);
      return;
    }
    for_each_strip(w, h, 0, [&](std::size_t col0, std::size_t cols, Goldilocks* k, Goldilocks*, bool inner) {
      // The strip is copied row by row first: read in place, the transform's first pass would take
      // one short segment from rows a page or more apart, in runs no prefetcher follows. The copy
      // meets the same segments, so it asks for the rows `ahead` on itself: waiting for each in
      // turn cost more than the strip's butterflies.
      constexpr std::size_t ahead = 16;
      const Goldilocks* from = src.values().data() + col0;
      for (std::size_t r = 0; r < h; ++r) {
        if (r + ahead < h) detail::prefetch_segment<0>(from + (r + ahead) * in_stride, cols);
        std::copy(from + r * in_stride, from + r * in_stride + cols, k + r * cols);
      }
      // The transform ends in the strip's scratch, and the finished strip goes to its matrix in
      // one pass of whole rows (K::store_rows): written by the last butterflies, each row
      // segment waited for its line to be read from memory first.
      detail::strip_transform(kernel, false, n, cols, {nullptr, 0, false, false}, k, {}, tw, one, inner);
      kernel.store_rows(k, cols, h, out + col0, out_stride);
    });
  }

  // The forward transform (natural coefficients to bit-reversed values) of long rows, from the
  // first w columns of the rows at src into those at out (the same rows when in place), in two
  // passes over the matrix: h = 2^n rows as A = 2^a residues mod B = 2^b. The stages n - 1 .. b
  // pair rows of one residue j, which form a transform of A rows (row stride B rows) with the
  // upper stages' twiddles; the stages b - 1 .. 0 pair rows inside each block of B consecutive
  // rows, a transform of B rows with the lower stages' twiddles from the block's offset. Each
  // task walks its rows a chunk of columns at a time (about 128 KiB: the chunk stays in cache for
  // all stages of its pass, read from the rows by the first step and written back by the last),
  // so the memory is read in runs of a few hundred values of a few hundred rows, where a column
  // strip reads one line of each of all h rows: the pass reads and writes the matrix twice, but
  // at the rate of long runs. The butterflies are those of the whole transform, so are its words.
  void forward_row_passes(std::size_t n, const Goldilocks* src, std::size_t in_stride, std::size_t w,
                          Goldilocks* out, std::size_t out_stride, const detail::StageTwiddles& tw) {
    // The lower part a multiple of three stages (whole radix-8 steps), about half of them.
    const std::size_t b = (n / 2 + 1) / 3 * 3;
    const std::size_t a = n - b;
    const std::size_t big_a = std::size_t{1} << a, big_b = std::size_t{1} << b;
    detail::StageTwiddles upper;
    for (std::size_t e = 0; e < a; ++e) upper.stage[e] = tw.stage[e + b];
    const std::size_t chunk_upper = row_pass_chunk(a), chunk_lower = row_pass_chunk(b);
    // Enough tasks for every worker in the upper pass, whose residues may be few: each residue's
    // columns in `parts` ranges of whole chunks.
    const std::size_t chunks = (w + chunk_upper - 1) / chunk_upper;
    const std::size_t parts =
        std::clamp<std::size_t>((4 * platform::worker_count() + big_b - 1) / big_b, 1, chunks);
    const std::size_t part_cols = (chunks + parts - 1) / parts * chunk_upper;
    {
      ScratchPool pool(big_a * chunk_upper);
      platform::parallel_for(0, big_b * parts, [&](std::size_t task) {
        const std::size_t j = task / parts, col0 = task % parts * part_cols;
        if (col0 >= w) return;
        FieldVector<Goldilocks> scratch = pool.take();
        row_pass(a, std::min(part_cols, w - col0), chunk_upper, src + j * in_stride + col0, big_b * in_stride,
                 false, out + j * out_stride + col0, big_b * out_stride, upper, scratch.data());
        pool.give(std::move(scratch));
      });
    }
    ScratchPool pool(big_b * chunk_lower);
    platform::parallel_for(0, big_a, [&](std::size_t block) {
      detail::StageTwiddles lower;
      for (std::size_t e = 0; e < b; ++e) lower.stage[e] = tw.stage[e] + (block << (b - 1 - e));
      FieldVector<Goldilocks> scratch = pool.take();
      Goldilocks* rows = out + block * big_b * out_stride;
      row_pass(b, w, chunk_lower, rows, out_stride, true, rows, out_stride, lower, scratch.data());
      pool.give(std::move(scratch));
    });
  }

  // One pass of forward_row_passes: the 2^m rows at `from` (row stride from_stride, any words
  // unless `canonical`) transformed with the stages `tw` into the rows at `to` (the same rows, or
  // rows apart from them), `cols` columns of each, `chunk` columns at a time, the inner stages in
  // `scratch` (2^m * chunk values).
  void row_pass(std::size_t m, std::size_t cols, std::size_t chunk, const Goldilocks* from,
                std::size_t from_stride, bool canonical, Goldilocks* to, std::size_t to_stride,
                const detail::StageTwiddles& tw, Goldilocks* scratch) {
    for (std::size_t c0 = 0; c0 < cols; c0 += chunk) {
      const std::size_t width = std::min(chunk, cols - c0);
      detail::strip_transform(kernel, false, m, width, {from + c0, from_stride, false, canonical}, scratch,
                              {to + c0, to_stride}, tw, one, false);
    }
  }
};

// Calls f with the engine of the active kernel: the kernel is chosen once per transform.
template <class F>
void with_engine(F&& f) {
  f(Engine{detail::dft_kernels.active()});
}

// The stage twiddles of the coset f * <w_n> from a cached pair (the forward twiddles, or the
// inverse ones with f the inverse shift): the pair's own table when f is one, which needs no
// table of its own.
struct CosetTwiddleView {
  std::shared_ptr<const TwiddlePair> pair;
  std::optional<CosetStageTable> coset;
  detail::StageTwiddles view;

  CosetTwiddleView(std::shared_ptr<const TwiddlePair> twiddles, std::size_t n, Goldilocks f)
      : pair(std::move(twiddles)) {
    if (f.is_one()) {
      view = uniform_twiddles(pair->bit_reversed.data());
    } else {
      coset.emplace(pair->bit_reversed, n, f);
      view = coset->view;
    }
  }
};

}  // namespace

BitReversedRowView<Goldilocks> coset_lde_batch_with_transform(const ParallelDft& dft, MatrixView<Goldilocks> matrix,
                                                              std::size_t added_bits, Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_lde_batch_with_transform");
  GQ_EVENT(Debug, dft_target, "coset_lde_batch_with_transform dims={}x{} added_bits={}", matrix.width(),
           matrix.height(), added_bits);
  const std::size_t h = matrix.height();
  const std::size_t n = log2_strict(h);
  const std::size_t w = matrix.width();
  // Both bounds: a huge added_bits would otherwise wrap the sum back under the limit.
  GQ_CHECK(added_bits <= Goldilocks::TWO_ADICITY && n + added_bits <= Goldilocks::TWO_ADICITY,
           "assertion failed: bits <= Self::TWO_ADICITY");
  const auto inv = dft.get_inverse_twiddles(n);
  const auto fwd = dft.get_twiddles(n);
  // Block c of the output is the coset shift * g^rev(c) * <w_n>.
  const std::vector<CosetStageTable> coset_tw = detail::lde_coset_tables(fwd->bit_reversed, n, added_bits, shift);
  RowMajorMatrix<Goldilocks> output;
  {
    GQ_SPAN(Debug, dft_target, "reserve_exact");
    output = RowMajorMatrix<Goldilocks>(mapped_field_vector<Goldilocks>(w * (h << added_bits)), w);
  }
  with_engine([&](auto engine) {
    engine.lde(n, added_bits, matrix, output, uniform_twiddles(inv->bit_reversed.data()),
               inverse_power_of_two(n), coset_tw);
  });
  return BitReversedRowView<Goldilocks>(std::move(output), n + added_bits);
}

BitReversedRowView<Goldilocks> coset_dft_batch(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                               Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft");
  const std::size_t n = log2_strict(matrix.height());
  const CosetTwiddleView tw(dft.get_twiddles(n), n, shift);
  with_engine(
      [&](auto engine) { engine.forward(n, matrix.as_view(), false, matrix.as_view_mut(), tw.view); });
  return BitReversedRowView<Goldilocks>(std::move(matrix), n);
}

RowMajorMatrix<Goldilocks> coset_idft_batch(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                            Goldilocks shift) {
  coset_idft_in_place(dft, matrix.as_view_mut(), shift);
  return matrix;
}

void coset_idft_in_place(const ParallelDft& dft, MatrixViewMut<Goldilocks> matrix, Goldilocks shift) {
  const std::size_t n = log2_strict(matrix.height());
  const Goldilocks shift_inv = shift.inverse();
  const CosetTwiddleView tw(dft.get_inverse_twiddles(n), n, shift_inv);
  with_engine([&](auto engine) { engine.inverse(n, matrix.as_view(), matrix, tw.view, inverse_power_of_two(n)); });
}

void coset_dft(const ParallelDft& dft, MatrixViewMut<Goldilocks> view, Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft");
  const std::size_t n = log2_strict(view.height());
  const CosetTwiddleView tw(dft.get_twiddles(n), n, shift);
  with_engine([&](auto engine) { engine.forward(n, view.as_view(), true, view, tw.view); });
}

void coset_dft_oop(const ParallelDft& dft, MatrixView<Goldilocks> src, MatrixViewMut<Goldilocks> dst,
                   Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft_oop");
  GQ_CHECK(src.dimensions() == dst.dimensions(), "assertion `left == right` failed: coset_dft_oop dimensions");
  const std::size_t n = log2_strict(src.height());
  const CosetTwiddleView tw(dft.get_twiddles(n), n, shift);
  with_engine([&](auto engine) { engine.forward(n, src, true, dst, tw.view); });
}

void coset_dft_into(const ParallelDft& dft, MatrixView<Goldilocks> coefficients, Goldilocks shift,
                    MatrixViewMut<Goldilocks> dst) {
  GQ_SPAN(Debug, dft_target, "coset_dft_into");
  GQ_CHECK(dst.height() == coefficients.height() && dst.width() >= coefficients.width(),
           "assertion failed: the destination holds every row and column of the transform");
  const std::size_t n = log2_strict(coefficients.height());
  const CosetTwiddleView tw(dft.get_twiddles(n), n, shift);
  with_engine([&](auto engine) {
    engine.forward_into(n, coefficients, coefficients.width(), dst.values().data(), dst.width(), tw.view);
  });
}

void coset_dft_columns_in_place(const ParallelDft& dft, MatrixViewMut<Goldilocks> rows, std::size_t cols,
                                Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_dft_columns_in_place");
  GQ_CHECK(cols <= rows.width(), "assertion failed: the transformed columns lie in the rows");
  const std::size_t n = log2_strict(rows.height());
  const CosetTwiddleView tw(dft.get_twiddles(n), n, shift);
  // The source is read through the same stride: every strip reads its rows before it writes them.
  const MatrixView<Goldilocks> src(rows.values(), rows.width());
  with_engine([&](auto engine) { engine.forward_into(n, src, cols, rows.values().data(), rows.width(), tw.view); });
}

struct LdeTwiddles::Tables {
  std::size_t n = 0;
  std::size_t added_bits = 0;
  std::shared_ptr<const TwiddlePair> inverse;
  std::vector<CosetStageTable> cosets;
};

LdeTwiddles::LdeTwiddles(const ParallelDft& dft, std::size_t log_height, std::size_t added_bits, Goldilocks shift) {
  GQ_CHECK(added_bits <= Goldilocks::TWO_ADICITY && log_height + added_bits <= Goldilocks::TWO_ADICITY,
           "assertion failed: bits <= Self::TWO_ADICITY");
  auto t = std::make_shared<Tables>();
  t->n = log_height;
  t->added_bits = added_bits;
  t->inverse = dft.get_inverse_twiddles(log_height);
  t->cosets = detail::lde_coset_tables(dft.get_twiddles(log_height)->bit_reversed, log_height, added_bits, shift);
  tables_ = std::move(t);
}

std::size_t LdeTwiddles::log_height() const { return tables_->n; }
std::size_t LdeTwiddles::added_bits() const { return tables_->added_bits; }

namespace {

void lde_columns_impl(const LdeTwiddles& tw, MatrixView<Goldilocks> values, std::size_t col0, std::size_t cols,
                      MatrixViewMut<Goldilocks> out, std::span<Goldilocks> scratch, Goldilocks* coefficients,
                      std::span<const char> turn) {
  const LdeTwiddles::Tables& t = tw.tables();
  const std::size_t h = std::size_t{1} << t.n;
  GQ_CHECK(values.height() == h && col0 + cols <= values.width(), "lde_columns: columns outside the matrix");
  GQ_CHECK(out.height() == (h << t.added_bits) && out.width() >= cols, "lde_columns: output of the wrong shape");
  GQ_CHECK(scratch.size() >= tw.scratch_len(cols), "lde_columns: scratch too small");
  if (cols == 0) return;
  with_engine([&](auto engine) {
    engine.lde_strip(t.n, cols, values.values().data() + col0, values.width(), out.values().data(), out.width(),
                     scratch.data(), scratch.data() + h * cols, uniform_twiddles(t.inverse->bit_reversed.data()),
                     inverse_power_of_two(t.n), t.cosets, false, coefficients, turn);
  });
}

}  // namespace

void lde_columns(const LdeTwiddles& tw, MatrixView<Goldilocks> values, std::size_t col0, std::size_t cols,
                 MatrixViewMut<Goldilocks> out, std::span<Goldilocks> scratch) {
  lde_columns_impl(tw, values, col0, cols, out, scratch, nullptr, {});
}

void lde_columns_to_coefficients(const LdeTwiddles& tw, MatrixViewMut<Goldilocks> values, std::size_t col0,
                                 std::size_t cols, MatrixViewMut<Goldilocks> out, std::span<Goldilocks> scratch,
                                 std::span<const char> turn) {
  GQ_CHECK(turn.empty() || turn.size() == cols, "lde_columns_to_coefficients: one flag per column of the band");
  lde_columns_impl(tw, values.as_view(), col0, cols, out, scratch, values.values().data() + col0, turn);
}

void coset_idft_columns_in_place(const ParallelDft& dft, MatrixViewMut<Goldilocks> matrix,
                                 std::span<const std::size_t> columns, Goldilocks shift) {
  GQ_SPAN(Debug, dft_target, "coset_idft_columns_in_place");
  if (columns.empty()) return;
  const std::size_t h = matrix.height();
  const std::size_t w = matrix.width();
  for (std::size_t c : columns) GQ_CHECK(c < w, "coset_idft_columns_in_place: a column outside the matrix");
  // Gathered into a matrix of their own, transformed, and put back.
  RowMajorMatrix<Goldilocks> picked(FieldVector<Goldilocks>(h * columns.size()), columns.size());
  const std::size_t grain = rows_for_cells(columns.size(), std::size_t{1} << 14);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      for (std::size_t j = 0; j < columns.size(); ++j) picked.get(r, j) = matrix.get(r, columns[j]);
  });
  coset_idft_in_place(dft, picked.as_view_mut(), shift);
  platform::parallel_for_ranges(0, h, grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      for (std::size_t j = 0; j < columns.size(); ++j) matrix.get(r, columns[j]) = picked.get(r, j);
  });
}

}  // namespace gq::field
