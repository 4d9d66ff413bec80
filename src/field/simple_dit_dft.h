#pragma once
// SimpleDitDft: a textbook iterative radix-2 decimation-in-time transform over the rows of a
// matrix, one layer at a time over the whole matrix. The recursion verifier makes one for each
// periodic column it turns into coefficients and drops it afterwards.

#include <cstddef>
#include <memory>
#include <vector>

#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "field/twiddle_cache.h"

namespace gq::field {

class SimpleDitDft {
 public:
  SimpleDitDft();

  // The 2^n / 2 powers w_n^0 .. w_n^(2^(n-1) - 1) in natural order, computed on first use; n
  // above 32 aborts with "assertion failed: bits <= Self::TWO_ADICITY".
  std::shared_ptr<const std::vector<Goldilocks>> get_twiddles(std::size_t n) const;

  // Input row i: values at shift * w_n^i. Output row i: coefficient of x^i. A zero shift aborts
  // with "Tried to invert zero"; a height that is not a power of two with "Not a power of two".
  RowMajorMatrix<Goldilocks> coset_idft_batch(RowMajorMatrix<Goldilocks> matrix, Goldilocks shift) const;

 private:
  std::shared_ptr<detail::LockedMap<std::size_t, std::vector<Goldilocks>>> twiddle_map_;
};

}  // namespace gq::field
