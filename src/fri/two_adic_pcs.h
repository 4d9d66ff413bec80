#pragma once
// TwoAdicPcs: the two-adic FRI polynomial commitment of one proof layer.
//
// Every committed matrix is a low-degree extension: column c holds a polynomial of degree
// below n (its trace domain's size) evaluated on the coset 7 * <w_N>, N = n * 2^log_blowup,
// with stored row j at the point 7 * w_N^rev(j) (rows in bit-reversed order). Because of that
// order the first 2^h rows of any such matrix are the bit-reversed evaluations on the smaller
// coset 7 * <w_(2^h)>: opening, queries and re-evaluation all lean on it.
//
// Commit side: `compute_commit_ldes`, `commit_quotient_ldes` (the extensions, whatever the
// input domain's shift) and `commit_lde_matrices` (the Merkle commitment); `evaluations_on_domain`
// reads a committed matrix back on another coset. Traces may also be committed without ever
// holding their extensions (`commit_traces_streamed`, `commit_traces_streamed_to_coefficients`:
// the same tree, keeping digests only); their openings are then computed from the traces'
// coefficients, named in the opening batch, and `evaluations_from_coefficients` gives their rows
// on a coset. Opening: `open_and_prove_fri` computes the values of every opened matrix at its
// points, reduces all claims to one codeword per height and runs the FRI prover. Verification is
// fri/verifier.h.
//
// The code is written once over the Merkle scheme (`Mmcs`) and the transcript (`Challenger`)
// and instantiated for the three layers in fri/configurations.h.

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"
#include "field/parallel_dft.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "field/two_adic_coset.h"
#include "fri/fri_parameters.h"
#include "fri/fri_proof.h"
#include "fri/mmcs_types.h"
#include "hash/merkle_hasher.h"
#include "platform/pool.h"

namespace gq::fri {

template <class Mmcs>
struct TwoAdicPcs {
  // The transform engine; copies share its twiddle caches.
  field::ParallelDft dft;
  // The input scheme: commits the extensions that the STARK opens.
  Mmcs mmcs;
  FriParameters<Mmcs> fri_params;
};

// One committed batch to open: its prover data and one list of points per committed matrix,
// in the commitment's matrix order. A batch committed without keeping its extensions
// (`commit_traces_streamed`) also names the coefficients of every committed matrix (row i the
// coefficient of x^i of each column, the extension's height / blowup rows), which its openings
// are computed from.
template <class Mmcs>
struct OpeningBatch {
  const BaseTreeOf<Mmcs>* prover_data = nullptr;
  std::vector<std::vector<field::BinomialExtension>> points;
  std::vector<field::MatrixView<field::Goldilocks>> coefficients;
};

template <class Mmcs>
struct OpeningResult {
  OpenedValues opened_values;
  FriProof<DigestOf<Mmcs>> proof;
};

// A committed matrix read on another coset of m = 2^log_height points: logical row r holds the
// values at shift * w_m^r and is stored row rev(r). Either borrows stored rows (the first m rows
// of the committed extension, or one of its blocks, or rows computed into the caller's buffer;
// no copy) or owns freshly computed rows stored the same way. Stored rows are `stride` values
// apart (the width, unless they are padded to whole cache lines).
class DomainEvaluations {
 public:
  static DomainEvaluations borrowed(std::span<const field::Goldilocks> rows, std::size_t width,
                                    std::size_t log_height);
  static DomainEvaluations borrowed_strided(std::span<const field::Goldilocks> rows, std::size_t width,
                                            std::size_t stride, std::size_t log_height);
  static DomainEvaluations owned(field::FieldVector<field::Goldilocks> rows, std::size_t width,
                                  std::size_t log_height);

  DomainEvaluations(DomainEvaluations&&) noexcept = default;
  DomainEvaluations& operator=(DomainEvaluations&&) noexcept = default;
  DomainEvaluations(const DomainEvaluations&) = delete;
  DomainEvaluations& operator=(const DomainEvaluations&) = delete;

  std::size_t width() const { return width_; }
  std::size_t stride() const { return stride_; }
  std::size_t log_height() const { return log_height_; }
  std::size_t height() const { return std::size_t{1} << log_height_; }
  // The logical rows `row` reads: the height, twice it with successors.
  std::size_t logical_height() const { return next_rows_.empty() ? height() : 2 * height(); }
  bool is_borrowed() const { return owned_.empty() && !rows_.empty(); }
  // Logical row r (below the height; with successors, below twice the height).
  std::span<const field::Goldilocks> row(std::size_t r) const;

  // The same rows followed by m = height() more, read from `next` (stored the same way, the
  // same width and stride): logical row m + k is next's logical row (k + offset) mod m. A coset
  // taken a part at a time reads each point's successor from the next part so (the last part's
  // successors are the first part's, one row on). The storage of both stays with its owner.
  DomainEvaluations with_successors(const DomainEvaluations& next, std::size_t offset) const;
  // The storage: stored row j holds logical row rev(j).
  std::span<const field::Goldilocks> stored_rows() const { return rows_; }

 private:
  DomainEvaluations(std::span<const field::Goldilocks> rows, field::FieldVector<field::Goldilocks> owned,
                    std::size_t width, std::size_t stride, std::size_t log_height)
      : rows_(rows), owned_(std::move(owned)), width_(width), stride_(stride), log_height_(log_height) {}

  // Points into `owned_` when owned: moving a vector keeps its buffer.
  std::span<const field::Goldilocks> rows_;
  field::FieldVector<field::Goldilocks> owned_;
  std::size_t width_ = 0;
  std::size_t stride_ = 0;
  std::size_t log_height_ = 0;
  // The successors' rows (`with_successors`), empty without.
  std::span<const field::Goldilocks> next_rows_;
  std::size_t next_offset_ = 0;
};

// --- Commit side (non-generic cores in two_adic_pcs.cpp) ---

// The extension of one evaluation matrix (row i = values at shift * w_n^i) to the standard
// coset with 2^log_blowup times the rows, bit-reversed. The height must be 2^log_size of the
// domain (abort naming both otherwise); a zero shift aborts. The evaluations are only read.
field::RowMajorMatrix<field::Goldilocks> lde_on_standard_coset(const field::ParallelDft& dft,
                                                               const field::TwoAdicCoset& domain,
                                                               field::MatrixView<field::Goldilocks> evaluations,
                                                               std::size_t log_blowup);

// The extensions of a list of matrices run side by side, each on the shared pool as well: a batch
// holds one wide table among narrow ones, or many narrow chunks, and one after another the narrow
// ones leave most workers idle. Every extension lands at its own index, so the order and the
// values are those of a loop.

// One extension per (domain, evaluations) pair, in order; each input is released once extended.
template <class Mmcs>
std::vector<field::RowMajorMatrix<field::Goldilocks>> compute_commit_ldes(
    const TwoAdicPcs<Mmcs>& pcs,
    std::vector<std::pair<field::TwoAdicCoset, field::RowMajorMatrix<field::Goldilocks>>> evaluations) {
  std::vector<field::RowMajorMatrix<field::Goldilocks>> out(evaluations.size());
  platform::parallel_for(0, evaluations.size(), [&](std::size_t i) {
    auto& [domain, matrix] = evaluations[i];
    out[i] = lde_on_standard_coset(pcs.dft, domain, matrix, pcs.fri_params.log_blowup);
    matrix = field::RowMajorMatrix<field::Goldilocks>();
  });
  return out;
}

// The same over borrowed matrices, which stay with their owner (a prover that still needs its
// traces after the commitment extends them without copying them first).
template <class Mmcs>
std::vector<field::RowMajorMatrix<field::Goldilocks>> compute_commit_ldes(
    const TwoAdicPcs<Mmcs>& pcs,
    std::span<const std::pair<field::TwoAdicCoset, field::MatrixView<field::Goldilocks>>> evaluations) {
  std::vector<field::RowMajorMatrix<field::Goldilocks>> out(evaluations.size());
  platform::parallel_for(0, evaluations.size(), [&](std::size_t i) {
    out[i] = lde_on_standard_coset(pcs.dft, evaluations[i].first, evaluations[i].second,
                                   pcs.fri_params.log_blowup);
  });
  return out;
}

// Chunk i is extended from chunk domain i; the shorter list decides how many.
template <class Mmcs>
std::vector<field::RowMajorMatrix<field::Goldilocks>> commit_quotient_ldes(
    const TwoAdicPcs<Mmcs>& pcs, std::span<const field::TwoAdicCoset> domains,
    std::vector<field::RowMajorMatrix<field::Goldilocks>> chunks) {
  const std::size_t n = std::min(domains.size(), chunks.size());
  std::vector<field::RowMajorMatrix<field::Goldilocks>> out(n);
  platform::parallel_for(0, n, [&](std::size_t i) {
    out[i] = lde_on_standard_coset(pcs.dft, domains[i], chunks[i], pcs.fri_params.log_blowup);
    chunks[i] = field::RowMajorMatrix<field::Goldilocks>();
  });
  return out;
}

// Aborts with "committed LDE height {} is smaller than the blowup factor {}" for a matrix with
// fewer than 2^log_blowup rows (a width of 0 counts as height 0).
void check_lde_heights(std::span<const field::RowMajorMatrix<field::Goldilocks>> matrices, std::size_t log_blowup);

// Commits already extended matrices with the input scheme, in list order.
template <class Mmcs>
std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>> commit_lde_matrices(const TwoAdicPcs<Mmcs>& pcs,
                                                             std::vector<field::RowMajorMatrix<field::Goldilocks>> matrices) {
  check_lde_heights(matrices, pcs.fri_params.log_blowup);
  return pcs.mmcs.commit(std::move(matrices));
}

// The committed extension `lde` (polynomials of degree below height / 2^log_blowup) on the
// coset `target`. A target of shift 7 no taller than the extension is a borrowed view of its
// first rows; anything else is recomputed by inverse and forward transforms. A recomputation
// onto a coset with fewer points than the polynomials' degree bound would drop coefficients:
// that aborts instead of returning wrong values.
DomainEvaluations evaluations_on_domain_of(const field::ParallelDft& dft,
                                           std::span<const field::Goldilocks> lde_values, std::size_t width,
                                           std::size_t log_blowup, const field::TwoAdicCoset& target);

// The matrix at position `index` of a commitment, on the coset `target`.
template <class Mmcs>
DomainEvaluations evaluations_on_domain(const TwoAdicPcs<Mmcs>& pcs, const BaseTreeOf<Mmcs>& prover_data,
                                        std::size_t index, const field::TwoAdicCoset& target) {
  GQ_CHECK(index < prover_data.leaves.size(), "index out of bounds: no committed matrix at that position");
  const field::RowMajorMatrix<field::Goldilocks>& m = prover_data.leaves[index];
  return evaluations_on_domain_of(pcs.dft, m.values(), m.width(), pcs.fri_params.log_blowup, target);
}

// --- Commitments that keep no extension ---

// Commits traces (values on the subgroup <w_n>, n the same height for all, one matrix each) as
// `commit_lde_matrices` commits their extensions on 7 * <w_N>, N = n * 2^log_blowup, without
// ever holding an extension: bands of columns are extended side by side on the pool, a few
// strips at a time, and hashed into the rows' leaf sponges in column order. The tree keeps no
// matrices; the caller keeps the traces (an opening needs their coefficients). Same cap and
// digests as the commit of the extensions. Aborts on traces of several heights or none.
template <class Mmcs>
  requires hash::StreamingMerkleHasher<typename Mmcs::Hasher>
std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>> commit_traces_streamed(
    const TwoAdicPcs<Mmcs>& pcs, std::span<const field::MatrixView<field::Goldilocks>> traces);

// The same over traces handed over: once a band of columns is extended it is left holding its
// coefficients (row i = coefficient of x^i), but for the columns of `kept_columns[t]` (trace t),
// which keep their values (a caller that still reads them turns them later). One form of each
// trace is ever held.
template <class Mmcs>
  requires hash::StreamingMerkleHasher<typename Mmcs::Hasher>
std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>> commit_traces_streamed_to_coefficients(
    const TwoAdicPcs<Mmcs>& pcs, std::span<const field::MatrixViewMut<field::Goldilocks>> traces,
    std::span<const std::vector<std::size_t>> kept_columns);

// The rows a batch committed without its extensions needs on `target` (a coset of at most the
// trace's size n points): the trace polynomials (coefficients, natural order) evaluated there,
// stored bit-reversed like a block of the extension (or a part of one), into `storage` (grown
// when short and reused by the next call; rows padded to whole cache lines) and borrowed from it.
// A coset of k < n points takes the remainders modulo x^k - shift^k first.
DomainEvaluations evaluations_from_coefficients(const field::ParallelDft& dft,
                                                field::MatrixView<field::Goldilocks> coefficients,
                                                const field::TwoAdicCoset& target,
                                                field::FieldVector<field::Goldilocks>& storage);

// The same on two cosets of one size, into storage[0] and storage[1]: below the trace's size,
// both remainders come from one pass over the coefficients, which a pass of its own for each
// would read again.
std::array<DomainEvaluations, 2> evaluations_from_coefficients_pair(
    const field::ParallelDft& dft, field::MatrixView<field::Goldilocks> coefficients,
    std::array<const field::TwoAdicCoset*, 2> targets, std::array<field::FieldVector<field::Goldilocks>*, 2> storage);

// The committed extension `lde` on a coset of at most the trace's size n = height / 2^log_blowup
// points: one of its blocks or a part of one (block c holds 7 * g^rev(c) * <w_n>, g of the
// extension's order, and its rows [u k, (u + 1) k) the coset 7 * g^rev(c) * w_n^rev(u) * <w_k>)
// borrowed without a copy when `target` is one, else recomputed like `evaluations_on_domain_of`.
DomainEvaluations evaluations_on_trace_coset_of(const field::ParallelDft& dft,
                                                std::span<const field::Goldilocks> lde_values, std::size_t width,
                                                std::size_t log_blowup, const field::TwoAdicCoset& target);

// --- Opening ---

// Opens every batch at its points and proves the openings with FRI on `challenger`. Aborts
// on broken invariants of the caller only ("No Matrices Supplied?", "Not a power of two",
// "Tried to invert zero" for a point on the domain or at zero, a tallest matrix beyond the
// point lists).
template <class Mmcs, class Challenger>
OpeningResult<Mmcs> open_and_prove_fri(const TwoAdicPcs<Mmcs>& pcs, std::span<const OpeningBatch<Mmcs>> batches,
                                       Challenger& challenger);

}  // namespace gq::fri
