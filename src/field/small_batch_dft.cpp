/*
 * Interpolates extension-valued columns over a subgroup, handling each extension value as two
 * base-field columns, since the twiddles are base-field elements. Rows are bit-reversed and scaled
 * once, then butterfly layers run on the matrix's own storage.
 */
#include "field/small_batch_dft.h"

#include "field/detail/vector_kernels.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
#include "field/vector_ops.h"
#include "platform/pool.h"

namespace gq::field {

RowMajorMatrix<BinomialExtension> small_batch_idft(TwiddleCache& cache, RowMajorMatrix<BinomialExtension> matrix) {
  const MatrixViewMut<Goldilocks> base = as_base_view_mut(matrix.as_view_mut());
  const std::size_t h = base.height();
  const std::size_t k = log2_strict(h);
  // A single value is already its constant coefficient.
  if (k == 0) return matrix;
  const auto table = cache.inverse_table(k);
  // The transform uses the last k vectors: root[i] = table[L - k + i].
  const std::size_t offset = table->size() - k;
  const std::size_t w = base.width();
  reverse_matrix_index_bits(base);
  scale_slice_in_place(base.values(), inverse_power_of_two(k));
  Goldilocks* data = base.values().data();
  const detail::VectorKernel& kernel = detail::vector_kernels.active();
  // Pairs of a layer are independent; each task owns whole pairs.
  const std::size_t grain = rows_for_cells(w, std::size_t{1} << 12);
  for (std::size_t i = 0; i < k; ++i) {
    const std::vector<Goldilocks>& root = (*table)[offset + i];
    const std::size_t half = std::size_t{1} << i;
    // Each layer has h / 2 pairs: for h = 8, (blocks, half) goes (4, 1), (2, 2), (1, 4). Layers
    // run in sequence because each reads what the previous one wrote.
    const std::size_t blocks = h >> (i + 1);
    platform::parallel_for_ranges(0, blocks * half, grain, [&](std::size_t lo, std::size_t hi) {
      kernel.dif_pairs(data, w, half, root.data(), lo, hi);
    });
  }
  return matrix;
}

}  // namespace gq::field
