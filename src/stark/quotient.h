#pragma once
// The quotient computation of one instance: every constraint of the AIR and of its LogUp lookups
// evaluated at every point of the instance's quotient domain, folded with the powers of alpha,
// divided by the trace domain's vanishing polynomial, split into quotient_degree chunks and
// low-degree-extended, ready to be committed with the chunks of the other instances.
//
// This is the hot loop of a proof. Points are evaluated a group at a time by the quotient kernel
// the processor runs best (quotient_kernels.h: one point per lane of a packed field type), chosen
// once per window of rows; the window is split over the shared pool and every piece owns its
// scratch (windows, constraint values), allocated once for all its rows. Each point writes only
// its own output slot, so the result does not depend on the split, the worker count or the
// kernel.
//
// The rows come from the committed extensions (the quotient domain is their first rows), or,
// when the prover keeps none, from the traces' coefficients: the quotient domain of
// quotient_degree * n points is then taken one coset of n points at a time (chunk t's coset
// 7 * w^t * <g>, whose rows hold both each point's row and its successor's), into one buffer
// reused for every coset. Both give the same words.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "air/lookup.h"
#include "field/binomial_extension.h"
#include "field/row_major_matrix.h"
#include "field/two_adic_coset.h"
#include "stark/symbolic_run.h"

namespace gq::stark {

// The alpha powers of one instance distributed over its constraint layout: the constraint at
// global position k of N carries alpha^(N-1-k).
struct AlphaTables {
  // Coordinates c0 and c1 of the power of every base-field constraint, in push order.
  std::vector<field::Goldilocks> base_c0;
  std::vector<field::Goldilocks> base_c1;
  // The power of every extension-field constraint, in push order.
  std::vector<field::BinomialExtension> ext_powers;
};

struct QuotientChunks {
  // Chunk t lives on the coset 7 * w^t * <g> of the trace's size.
  std::vector<field::TwoAdicCoset> domains;
  // Width 2, height n * 2^log_blowup, rows bit-reversed over the LDE coset.
  std::vector<field::RowMajorMatrix<field::Goldilocks>> ldes;
};

// The powers 1, alpha, ..., alpha^(N-1) reversed and distributed over the layout.
AlphaTables layout_alpha_powers(const ConstraintLayout& layout, field::BinomialExtension alpha);

// What the quotient job of one instance reads; everything is borrowed from `prove_batch`.
template <class Config, class Air>
struct QuotientInputs {
  std::size_t air_idx = 0;
  std::size_t log_quotient_degree = 0;
  std::size_t log_degree = 0;
  std::size_t preprocessed_width = 0;
  const Air* air = nullptr;
  std::span<const air::Lookup> lookups;
  const typename Config::Pcs* pcs = nullptr;
  const typename Config::ProverData* main_data = nullptr;
  // Absent when the instance has no lookups.
  const typename Config::ProverData* permutation_data = nullptr;
  std::size_t permutation_index = 0;
  // Absent when the instance has no preprocessed matrix.
  const typename Config::ProverData* preprocessed_data = nullptr;
  std::size_t preprocessed_index = 0;
  std::optional<field::BinomialExtension> global_sum;
  std::span<const field::Goldilocks> public_values;
  std::span<const field::BinomialExtension> challenges;
  field::BinomialExtension alpha;
  // Present when the prover keeps no extension of the main trace (nor of the permutation trace):
  // the coefficients of their columns (row i = coefficient of x^i; the permutation trace as base
  // columns, c0 then c1 of each extension column). The quotient is then evaluated one coset of
  // the trace's size at a time, the rows of each computed from these.
  std::optional<field::MatrixView<field::Goldilocks>> main_coefficients;
  std::optional<field::MatrixView<field::Goldilocks>> permutation_coefficients;
};

template <class Config, class Air>
QuotientChunks compute_quotient(const QuotientInputs<Config, Air>& in);

// The folded constraint values over the whole quotient domain, before the chunk split: slot j
// holds the quotient's value at x_j = 7 * w^j. Exposed for tests that compare it with a
// point-by-point scalar evaluation (`packed` false: the scalar evaluation itself).
template <class Config, class Air>
std::vector<field::BinomialExtension> quotient_values(const QuotientInputs<Config, Air>& in,
                                                      bool packed = true);

}  // namespace gq::stark

#include "stark/quotient_impl.h"
