#include "field/simple_dit_dft.h"

#include <bit>

#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
#include "platform/pool.h"

namespace gq::field {

SimpleDitDft::SimpleDitDft()
    : twiddle_map_(std::make_shared<detail::LockedMap<std::size_t, std::vector<Goldilocks>>>()) {}

std::shared_ptr<const std::vector<Goldilocks>> SimpleDitDft::get_twiddles(std::size_t n) const {
  return twiddle_map_->get_or_insert(n, [n] { return natural_twiddles_for_log_size(n); });
}

RowMajorMatrix<Goldilocks> SimpleDitDft::coset_idft_batch(RowMajorMatrix<Goldilocks> matrix, Goldilocks shift) const {
  const std::size_t h = matrix.height();
  const std::size_t n = static_cast<std::size_t>(std::countr_zero(static_cast<std::uint64_t>(h)));
  const auto twiddles = get_twiddles(n);
  reverse_matrix_index_bits(matrix);
  const std::size_t w = matrix.width();
  Goldilocks* data = matrix.values().data();
  // Layer L pairs rows j and j + 2^L of each block of 2^(L+1) rows with twiddle w_(L+1)^j.
  for (std::size_t layer = 0; layer < n; ++layer) {
    const std::size_t half = std::size_t{1} << layer;
    platform::parallel_for(0, h / 2, [&](std::size_t p) {
      const std::size_t block = p >> layer, j = p & (half - 1);
      Goldilocks* lo = data + (block * 2 * half + j) * w;
      Goldilocks* hi = lo + half * w;
      const Goldilocks t = (*twiddles)[j << (n - 1 - layer)];
      for (std::size_t c = 0; c < w; ++c) {
        const Goldilocks a = lo[c];
        const Goldilocks b = j == 0 ? hi[c] : hi[c] * t;
        lo[c] = a + b;
        hi[c] = a - b;
      }
    });
  }
  // Row k now holds the forward DFT at w^k; the inverse is (1/h) times the rows at -k.
  divide_by_height(matrix.as_view_mut());
  for (std::size_t r = 1; r < h / 2; ++r)
    std::swap_ranges(data + r * w, data + (r + 1) * w, data + (h - r) * w);
  coset_shift_rows(matrix.as_view_mut(), shift.inverse());
  return matrix;
}

}  // namespace gq::field
