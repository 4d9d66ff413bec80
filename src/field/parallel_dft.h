#pragma once
// ParallelDft: the transform engine of the STARK layers, with its twiddle caches.
//
// Every transform works on whole rows: a column is one polynomial and each butterfly combines
// two entire rows (see detail/strip_transform.h). Wide matrices are cut into strips of columns that
// are transformed independently on the pool, each strip's rows staying in cache across layers;
// narrow ones are transformed as one strip, in parallel inside each pass.
//
// Orders: forward transforms and low-degree extensions store their rows in bit-reversed order
// of the evaluation domain (stored row r holds the value at shift * g^(rev(r))), which is the
// order the rest of the system commits and opens them in; inverse transforms return
// coefficients in natural order (row i = coefficient of x^i). Every output word is canonical.
//
// Heights must be powers of two ("Not a power of two" otherwise). Copies of a ParallelDft share
// its caches; each STARK configuration makes one.

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "field/bit_reversed_row_view.h"
#include "field/goldilocks.h"
#include "field/matrix_view.h"
#include "field/row_major_matrix.h"
#include "field/twiddle_cache.h"

namespace gq::field {

class ParallelDft {
 public:
  ParallelDft();

  // Shared entries, computed on first use: the forward and inverse pairs of log size n, and the
  // coset tables of (n, shift). Coset keys compare shifts canonically.
  std::shared_ptr<const TwiddlePair> get_twiddles(std::size_t n) const;
  std::shared_ptr<const TwiddlePair> get_inverse_twiddles(std::size_t n) const;
  std::shared_ptr<const CosetTwiddles> get_coset_twiddles(std::size_t n, Goldilocks shift) const;

  // Entries cached so far (forward, coset, inverse), for tests.
  std::size_t cached_forward() const;
  std::size_t cached_coset() const;
  std::size_t cached_inverse() const;

 private:
  struct Maps;
  std::shared_ptr<Maps> maps_;
};

// Input row i: values at w_n^i of polynomials of degree below h = 2^n. Output (height
// h * 2^added_bits, log height n + added_bits): stored row r holds the values at
// shift * g^(rev_(n+added_bits)(r)), g of order 2^(n + added_bits). The input is only read, so a
// caller that keeps its matrix (a trace it still needs) extends it without a copy.
BitReversedRowView<Goldilocks> coset_lde_batch_with_transform(const ParallelDft& dft, MatrixView<Goldilocks> matrix,
                                                              std::size_t added_bits, Goldilocks shift);

// Input row i: coefficient of x^i. Output stored row r: values at shift * w_n^(rev_n(r)).
BitReversedRowView<Goldilocks> coset_dft_batch(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                               Goldilocks shift);

// Input row i: values at shift * w_n^i. Output row i: coefficient of x^i. A zero shift aborts
// with "Tried to invert zero".
RowMajorMatrix<Goldilocks> coset_idft_batch(const ParallelDft& dft, RowMajorMatrix<Goldilocks> matrix,
                                            Goldilocks shift);

// The same in place on a borrowed matrix: row i, the values at shift * w_n^i, becomes the
// coefficient of x^i (a caller that keeps one form of a matrix turns its values into
// coefficients without a second buffer).
void coset_idft_in_place(const ParallelDft& dft, MatrixViewMut<Goldilocks> matrix, Goldilocks shift);

// In place: rows hold coefficients in bit-reversed order (row r = coefficient of x^(rev_n(r)));
// afterwards row r holds the values at shift * w_n^(rev_n(r)).
void coset_dft(const ParallelDft& dft, MatrixViewMut<Goldilocks> view, Goldilocks shift);

// The same out of place; src is not modified; dimensions must be equal.
void coset_dft_oop(const ParallelDft& dft, MatrixView<Goldilocks> src, MatrixViewMut<Goldilocks> dst,
                   Goldilocks shift);

// Input row i: coefficient of x^i (natural order). Stored row r of `dst` (the input's height,
// at least its width) receives in its first input-width columns the values at
// shift * w_n^(rev_n(r)); its other columns are left as they are, so a destination whose rows are
// padded to whole cache lines is written line by line.
void coset_dft_into(const ParallelDft& dft, MatrixView<Goldilocks> coefficients, Goldilocks shift,
                    MatrixViewMut<Goldilocks> dst);

// The same in place on the first `cols` columns of `rows` (row stride its width): natural
// coefficients there become the bit-reversed values; the other columns are left as they are.
void coset_dft_columns_in_place(const ParallelDft& dft, MatrixViewMut<Goldilocks> rows, std::size_t cols,
                                Goldilocks shift);

// The twiddles of one low-degree extension shape (2^log_height rows, added_bits, shift), built
// once for many `lde_columns` calls that each extend a few columns of one matrix.
class LdeTwiddles {
 public:
  LdeTwiddles(const ParallelDft& dft, std::size_t log_height, std::size_t added_bits, Goldilocks shift);

  std::size_t log_height() const;
  std::size_t added_bits() const;
  // Values of scratch an `lde_columns` call of `cols` columns needs.
  std::size_t scratch_len(std::size_t cols) const { return 2 * (std::size_t{1} << log_height()) * cols; }

  struct Tables;
  const Tables& tables() const { return *tables_; }

 private:
  std::shared_ptr<const Tables> tables_;
};

// Columns [col0, col0 + cols) of the extension coset_lde_batch_with_transform(values,
// added_bits, shift) gives, into the first `cols` columns of `out` (its height the extension's,
// its width at least cols), the rest of each row left as it is. Runs on the calling thread alone,
// so that many calls on other columns run side by side on the pool; `scratch` holds
// tw.scratch_len(cols) values.
void lde_columns(const LdeTwiddles& tw, MatrixView<Goldilocks> values, std::size_t col0, std::size_t cols,
                 MatrixViewMut<Goldilocks> out, std::span<Goldilocks> scratch);

// The same, and then the band's coefficients (row i = coefficient of x^i) written over its
// values in `values`, of every column of the band or of those flagged in `turn` (one flag per
// column of the band): a caller that keeps one form of a matrix turns it into coefficients while
// it extends it.
void lde_columns_to_coefficients(const LdeTwiddles& tw, MatrixViewMut<Goldilocks> values, std::size_t col0,
                                 std::size_t cols, MatrixViewMut<Goldilocks> out, std::span<Goldilocks> scratch,
                                 std::span<const char> turn = {});

// coset_idft_in_place on the listed columns of `matrix` alone (distinct, in any order); the other
// columns are left as they are.
void coset_idft_columns_in_place(const ParallelDft& dft, MatrixViewMut<Goldilocks> matrix,
                                 std::span<const std::size_t> columns, Goldilocks shift);

// Multiplies every value by 1/h (h the height, a power of two).
void divide_by_height(MatrixViewMut<Goldilocks> m);

// Multiplies every value of row i by s^i (nothing when s is 1).
void coset_shift_rows(MatrixViewMut<Goldilocks> m, Goldilocks s);

// 2^-n without a general inversion: 2^(192 - n) reduced, since 2^192 = 1.
Goldilocks inverse_power_of_two(std::size_t n);

}  // namespace gq::field
