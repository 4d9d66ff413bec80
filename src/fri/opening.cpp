#include "fri/opening.h"

#include <algorithm>
#include <array>
#include <optional>

#include "field/batch_inverse.h"
#include "field/bit_reverse.h"
#include "field/coset_interpolation.h"
#include "field/log2.h"
#include "field/matrix_ops.h"
#include "field/parallel_dft.h"
#include "field/powers.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/pool.h"

namespace gq::fri {

namespace {

using field::BinomialExtension;
using field::Goldilocks;

constexpr std::size_t slot_grain = 4096;
constexpr std::size_t max_log_slots = 32;

const PointVector* find_point(std::span<const PointVector> table, const BinomialExtension& z) {
  for (const PointVector& e : table)
    if (e.point == z) return &e;
  return nullptr;
}

field::MatrixView<Goldilocks> view_of(const MatrixRef& m, std::size_t rows) {
  return field::MatrixView<Goldilocks>(m.values.first(rows * m.width), m.width);
}

}  // namespace

std::vector<Goldilocks> standard_coset_points(std::size_t log_n) {
  std::vector<Goldilocks> points = field::collect_powers(field::Powers<Goldilocks>{
      Goldilocks::two_adic_generator(log_n), Goldilocks::generator(), std::size_t{1} << log_n});
  field::reverse_slice_index_bits(std::span<Goldilocks>(points));
  return points;
}

std::vector<PointVector> lagrange_weights(std::span<const PointVector> inverse_denominators, std::size_t log_blowup) {
  std::vector<field::OpeningPoint> entries;
  entries.reserve(inverse_denominators.size());
  for (const PointVector& e : inverse_denominators) {
    const std::size_t n = e.values.size() >> log_blowup;
    entries.emplace_back(e.point, std::vector<BinomialExtension>(e.values.begin(), e.values.begin() + n));
  }
  std::vector<PointVector> table;
  for (auto& [z, w] : field::group_opening_points(std::move(entries))) table.push_back({z, std::move(w)});
  return table;
}

std::vector<PointVector> compute_inverse_denominators(std::span<const std::vector<MatrixOpening>> batches,
                                                      std::span<const Goldilocks> coset_points) {
  GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compute_inverse_denominators");
  // Each distinct point with the tallest log height it is opened at.
  std::vector<std::pair<BinomialExtension, std::size_t>> heights;
  for (const std::vector<MatrixOpening>& batch : batches) {
    for (const MatrixOpening& mo : batch) {
      const std::size_t h = field::log2_strict(mo.matrix.height());
      for (const BinomialExtension& z : mo.points) {
        auto it = std::find_if(heights.begin(), heights.end(), [&](const auto& e) { return e.first == z; });
        if (it == heights.end()) {
          heights.emplace_back(z, h);
        } else {
          it->second = std::max(it->second, h);
        }
      }
    }
  }
  std::vector<PointVector> table;
  table.reserve(heights.size());
  for (const auto& [z, h] : heights) {
    const std::size_t n = std::size_t{1} << h;
    GQ_CHECK(n <= coset_points.size(), "an opened matrix is taller than the coset");
    std::vector<BinomialExtension> diffs(n);
    platform::parallel_for_ranges(0, n, slot_grain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t j = lo; j < hi; ++j) diffs[j] = z - coset_points[j];
    });
    table.push_back({z, field::batch_multiplicative_inverse(std::span<const BinomialExtension>(diffs))});
  }
  return table;
}

OpenedValues compute_opened_values(std::span<const std::vector<MatrixOpening>> batches,
                                   std::span<const PointVector> lagrange_weights, std::size_t log_blowup) {
  OpenedValues out;
  out.reserve(batches.size());
  for (const std::vector<MatrixOpening>& batch : batches) {
    auto& batch_out = out.emplace_back();
    batch_out.reserve(batch.size());
    for (const MatrixOpening& mo : batch) {
      GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "evaluate matrix");
      GQ_EVENT(Trace, "qn_fri::two_adic_pcs", "evaluate matrix {}x{}", mo.matrix.width, mo.matrix.height());
      auto& matrix_out = batch_out.emplace_back();
      matrix_out.reserve(mo.points.size());
      if (mo.matrix.coefficients) {
        const field::MatrixView<Goldilocks> coefficients(mo.matrix.values, mo.matrix.width);
        GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compute opened values from the coefficients");
        // Every point's powers, then one read of the coefficients for all of them.
        std::vector<std::vector<BinomialExtension>> powers;
        powers.reserve(mo.points.size());
        for (const BinomialExtension& z : mo.points)
          powers.push_back(
              field::collect_powers(field::Powers<BinomialExtension>::of(z, coefficients.height())));
        const std::vector<std::span<const BinomialExtension>> weights(powers.begin(), powers.end());
        for (std::vector<BinomialExtension>& values : field::columnwise_dot_products(coefficients, weights)) {
          for (BinomialExtension& v : values) v = {v.c0.canonical(), v.c1.canonical()};
          matrix_out.push_back(std::move(values));
        }
        continue;
      }
      // The first height / blowup rows are the evaluations on the small coset 7 * <g_n>.
      const std::size_t n = mo.matrix.height() >> log_blowup;
      const field::MatrixView<Goldilocks> top = view_of(mo.matrix, n);
      for (const BinomialExtension& z : mo.points) {
        GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compute opened values with Lagrange interpolation");
        const PointVector* weights = find_point(lagrange_weights, z);
        GQ_CHECK(weights != nullptr, "an opening point is missing from the weight table");
        GQ_CHECK(weights->values.size() >= n, "an opening point's weights are shorter than the matrix");
        matrix_out.push_back(field::interpolate_coset_columns(top, Goldilocks::generator(), z,
                                                              std::span<const BinomialExtension>(weights->values), n));
      }
    }
  }
  return out;
}

namespace {

// Row i: sum over j of alpha_powers[j] * M_j(x_i) over the committed extension's rows.
std::vector<BinomialExtension> compressed_rows(const field::ParallelDft& dft, const MatrixRef& m,
                                               std::span<const BinomialExtension> alpha_powers) {
  if (!m.coefficients) return field::rowwise_dot_product(view_of(m, m.height()), alpha_powers);
  // The coefficients of sum_j alpha^j M_j, extended as two base columns to 7 * <g_N>.
  const std::vector<BinomialExtension> combined =
      field::rowwise_dot_product(field::MatrixView<Goldilocks>(m.values, m.width), alpha_powers);
  const std::size_t big = m.height();
  field::FieldVector<Goldilocks> cells(2 * big);
  platform::parallel_for_ranges(0, big, slot_grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const BinomialExtension c = i < combined.size() ? combined[i] : BinomialExtension::zero();
      cells[2 * i] = c.c0;
      cells[2 * i + 1] = c.c1;
    }
  });
  const field::RowMajorMatrix<Goldilocks> extended =
      field::coset_dft_batch(dft, field::RowMajorMatrix<Goldilocks>(std::move(cells), 2), Goldilocks::generator())
          .into_stored();
  std::vector<BinomialExtension> out(big);
  platform::parallel_for_ranges(0, big, slot_grain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out[i] = {extended.get(i, 0), extended.get(i, 1)};
  });
  return out;
}

}  // namespace

std::vector<Codeword> compute_reduced_openings(
    const field::ParallelDft& dft, std::span<const std::vector<MatrixOpening>> batches,
    const OpenedValues& opened_values, std::span<const PointVector> inverse_denominators,
    const BinomialExtension& alpha) {
  std::size_t max_width = 0;
  for (const std::vector<MatrixOpening>& batch : batches)
    for (const MatrixOpening& mo : batch) max_width = std::max(max_width, mo.matrix.width);
  const std::vector<BinomialExtension> alpha_powers =
      field::collect_powers(field::packed_ext_powers(alpha, max_width));

  std::array<std::optional<Codeword>, max_log_slots> slots;
  std::array<std::size_t, max_log_slots> num_reduced{};
  for (std::size_t b = 0; b < batches.size() && b < opened_values.size(); ++b) {
    const std::vector<MatrixOpening>& batch = batches[b];
    for (std::size_t k = 0; k < batch.size() && k < opened_values[b].size(); ++k) {
      const MatrixOpening& mo = batch[k];
      GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "reduce matrix quotient");
      const std::size_t height = mo.matrix.height();
      const std::size_t lh = field::log2_strict(height);
      GQ_CHECK(lh < max_log_slots, "a committed matrix is taller than 2^31 rows");
      if (!slots[lh]) slots[lh].emplace(field::zeroed_field_vector<BinomialExtension>(height));
      Codeword& slot = *slots[lh];

      std::vector<BinomialExtension> compressed;
      {
        GQ_SPAN(Debug, "qn_fri::two_adic_pcs", "compress mat");
        compressed = compressed_rows(dft, mo.matrix, alpha_powers);
      }
      const auto& point_values = opened_values[b][k];
      for (std::size_t j = 0; j < mo.points.size() && j < point_values.size(); ++j) {
        const std::vector<BinomialExtension>& ys = point_values[j];
        const BinomialExtension alpha_pow = alpha.exp_u64(num_reduced[lh]);
        BinomialExtension reduced_ys = BinomialExtension::zero();
        for (std::size_t c = 0; c < ys.size(); ++c) reduced_ys += alpha_powers[c] * ys[c];
        const PointVector* d = find_point(inverse_denominators, mo.points[j]);
        GQ_CHECK(d != nullptr, "an opening point is missing from the denominator table");
        const std::size_t n = std::min({slot.size(), compressed.size(), d->values.size()});
        platform::parallel_for_ranges(0, n, slot_grain, [&](std::size_t lo, std::size_t hi) {
          for (std::size_t i = lo; i < hi; ++i) slot[i] += alpha_pow * ((reduced_ys - compressed[i]) * d->values[i]);
        });
        num_reduced[lh] += mo.matrix.width;
      }
    }
  }

  std::vector<Codeword> inputs;
  for (std::size_t lh = max_log_slots; lh-- > 0;)
    if (slots[lh]) inputs.push_back(std::move(*slots[lh]));
  return inputs;
}

}  // namespace gq::fri
