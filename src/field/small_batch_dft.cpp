#include "field/small_batch_dft.h"

#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/packed_goldilocks.h"
#include "field/parallel_dft.h"
#include "field/vector_ops.h"
#include "platform/pool.h"

namespace gq::field {

namespace {

using Lanes = PackedGoldilocksWidest;
constexpr std::size_t batch_lanes = Lanes::WIDTH;

// lo <- lo + hi, hi <- (lo - hi) * t over `cols` values; t = 1 skips the product.
void dif_rows(Goldilocks* lo, Goldilocks* hi, std::size_t cols, Goldilocks t, bool unit) {
  const Lanes pt(t);
  std::size_t c = 0;
  for (; c + batch_lanes <= cols; c += batch_lanes) {
    const Lanes a = Lanes::load(lo + c), b = Lanes::load(hi + c);
    (a + b).store(lo + c);
    (unit ? a - b : (a - b) * pt).store(hi + c);
  }
  for (; c < cols; ++c) {
    const Goldilocks a = lo[c], b = hi[c];
    lo[c] = a + b;
    hi[c] = unit ? a - b : (a - b) * t;
  }
}

}  // namespace

RowMajorMatrix<BinomialExtension> small_batch_idft(TwiddleCache& cache, RowMajorMatrix<BinomialExtension> matrix) {
  const MatrixViewMut<Goldilocks> base = as_base_view_mut(matrix.as_view_mut());
  const std::size_t h = base.height();
  const std::size_t k = log2_strict(h);
  if (k == 0) return matrix;
  const auto table = cache.inverse_table(k);
  // The transform uses the last k vectors: root[i] = table[L - k + i].
  const std::size_t offset = table->size() - k;
  const std::size_t w = base.width();
  reverse_matrix_index_bits(base);
  scale_slice_in_place(base.values(), inverse_power_of_two(k));
  Goldilocks* data = base.values().data();
  // Pairs of a layer are independent; each task owns whole pairs.
  const std::size_t grain = rows_for_cells(w, std::size_t{1} << 12);
  for (std::size_t i = 0; i < k; ++i) {
    const std::vector<Goldilocks>& root = (*table)[offset + i];
    const std::size_t half = std::size_t{1} << i;
    const std::size_t blocks = h >> (i + 1);
    platform::parallel_for_ranges(0, blocks * half, grain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t p = lo; p < hi; ++p) {
        const std::size_t b = p / half, j = p % half;
        const std::size_t row = b * 2 * half + j;
        dif_rows(data + row * w, data + (row + half) * w, w, root[b], b == 0);
      }
    });
  }
  return matrix;
}

}  // namespace gq::field
