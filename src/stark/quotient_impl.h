#pragma once
// Template definitions of quotient.h.

#include <algorithm>
#include <array>
#include <atomic>
#include <type_traits>

#include "air/air.h"
#include "field/field_vector.h"
#include "fri/periodic.h"
#include "fri/two_adic_pcs.h"
#include "platform/kernel_choice.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "stark/detail/held_coset_parts.h"
#include "stark/detail/quotient_row_stream.h"
#include "stark/next_row_openings.h"
#include "stark/quotient_coset_parts.h"
#include "stark/quotient_kernels.h"
#include "stark/quotient_rows_impl.h"
#include "stark/trace_domain.h"

namespace gq::stark {

template <class Air>
const platform::KernelChoice<QuotientRowKernel<Air>>& quotient_row_kernels() {
  if constexpr (portable_quotient_only<Air>) {
    static const QuotientRowKernel<Air>* const tables[] = {&portable::quotient_row_kernel<Air>()};
    static const platform::KernelChoice<QuotientRowKernel<Air>> choice("quotient", tables);
    return choice;
  } else {
    static const QuotientRowKernel<Air>* const tables[] = {&portable::quotient_row_kernel<Air>(),
                                                           &avx2::quotient_row_kernel<Air>(),
                                                           &avx512::quotient_row_kernel<Air>()};
    static const platform::KernelChoice<QuotientRowKernel<Air>> choice("quotient", tables);
    return choice;
  }
}

namespace detail {

// Every point of `out` (the whole quotient domain, or one part of a coset whose successors lie
// beyond it) on the shared pool: with the active quotient kernel (`packed`), chosen once for the
// window and run on pieces of it, each with scratch of its own; or with the scalar oracle, one
// point at a time, which also takes a window too small for a group.
template <class Air>
void evaluate_quotient_domain(const QuotientRowContext<Air>& ctx, bool packed,
                              std::span<field::BinomialExtension> out) {
  const std::size_t n_points = out.size();
  GQ_CHECK(n_points <= std::size_t{1} << ctx.log_n_quotient, "the quotient output holds one slot per point");
  static constexpr QuotientRowKernel<Air> scalar =
      quotient_row_kernel_over<field::Goldilocks, Air>("scalar", platform::Isa::Portable);
  const QuotientRowKernel<Air>* kernel = packed ? &quotient_row_kernels<Air>().active() : &scalar;
  if (n_points % kernel->lanes != 0) kernel = &scalar;
  const std::size_t lanes = kernel->lanes;
  const std::size_t scratch_words = kernel->scratch_words(ctx);
  // Pieces of at least 64 groups keep the per-piece set-up (scratch, the first windows of the
  // stream) small beside the piece.
  platform::parallel_for_ranges(0, n_points / lanes, 64, [&](std::size_t lo, std::size_t hi) {
    field::FieldVector<std::uint64_t> scratch(scratch_words);
    kernel->rows(ctx, lo * lanes, hi * lanes, out, scratch);
  });
}

inline PeriodicRows periodic_rows(const field::RowMajorMatrix<field::Goldilocks>& table) {
  return {table.values().data(), table.width(), table.height()};
}

// What every point of an instance's quotient domain shares, wherever its rows come from.
struct QuotientShared {
  field::DomainSelectors<std::vector<field::Goldilocks>> selectors;
  AlphaTables alpha;
  std::optional<field::RowMajorMatrix<field::Goldilocks>> periodic;
  std::vector<field::BinomialExtension> permutation_values;
};

template <class Config, class Air>
QuotientShared quotient_shared(const QuotientInputs<Config, Air>& in) {
  const std::size_t log_n = in.log_degree + in.log_quotient_degree;
  const field::TwoAdicCoset quotient = quotient_domain(log_n);
  const field::TwoAdicCoset trace = trace_domain(in.log_degree);
  QuotientShared shared;
  if (in.global_sum) shared.permutation_values.push_back(*in.global_sum);
  {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "Compute Selectors");
    shared.selectors = trace.selectors_on_coset(quotient);
  }
  SymbolicBuilderSizes sizes = air::air_symbolic_sizes(*in.air);
  sizes.preprocessed_width = in.preprocessed_width;
  const ConstraintLayout layout = compute_constraint_layout_with_lookups(*in.air, sizes, in.lookups);
  shared.alpha = layout_alpha_powers(layout, in.alpha);
  // No AIR of this system has periodic columns; the table is built only when one does.
  const std::vector<std::vector<field::Goldilocks>> periodic_columns = in.air->periodic_columns();
  if (!periodic_columns.empty())
    shared.periodic = fri::evaluate_periodic_columns_on_lde(periodic_columns, trace, quotient);
  return shared;
}

// The context's fields that do not depend on where the rows come from.
template <class Config, class Air>
QuotientRowContext<Air> shared_context(const QuotientInputs<Config, Air>& in, const QuotientShared& shared) {
  QuotientRowContext<Air> ctx;
  ctx.air = in.air;
  ctx.lookups = in.lookups;
  ctx.alpha_base_c0 = shared.alpha.base_c0;
  ctx.alpha_base_c1 = shared.alpha.base_c1;
  ctx.alpha_ext = shared.alpha.ext_powers;
  ctx.public_values = in.public_values;
  ctx.challenges = in.challenges;
  ctx.permutation_values = shared.permutation_values;
  return ctx;
}

// A test may choose the number of parts per coset (quotient_coset_parts.h gives the usual rule).
inline std::atomic<std::size_t> forced_quotient_parts{0};

inline void force_quotient_parts_for_testing(std::size_t parts) { forced_quotient_parts.store(parts); }

// Parts per coset, by the rule of quotient_coset_parts.h. Parts of a coset are read from a kept
// extension only where the coset is one of its blocks (quotient degree at most the blowup).
template <class Config, class Air>
std::size_t quotient_parts(const QuotientInputs<Config, Air>& in) {
  const std::size_t n = std::size_t{1} << in.log_degree;
  const bool kept_rows_on_cosets = in.log_quotient_degree <= in.pcs->fri_params.log_blowup;
  if (const std::size_t forced = forced_quotient_parts.load(); forced != 0)
    return kept_rows_on_cosets ? std::min(forced, n) : 1;
  std::size_t width = (in.main_coefficients->width() + 7) / 8 * 8;
  if (in.permutation_coefficients) width += (in.permutation_coefficients->width() + 7) / 8 * 8;
  if (!kept_rows_on_cosets) return 1;
  return quotient_parts_for(n * width * sizeof(field::Goldilocks), n);
}

// The quotient's values on each coset of the trace's size, in chunk order: entry t holds, at k,
// the value at the quotient domain's point k * quotient_degree + t. The rows of every coset come
// from the traces' coefficients (and from the preprocessed trace's kept extension). A coset of
// many rows is taken in parts: part r holds its points k = r mod parts (the coset
// shift * w_n^r * <w_(n / parts)>), whose successors k + 1 lie in part r + 1 (part 0, one row on,
// for the last part); each part is computed once.
template <class Config, class Air>
std::vector<std::vector<field::BinomialExtension>> quotient_values_by_coset(const QuotientInputs<Config, Air>& in,
                                                                          bool packed) {
  GQ_CHECK(in.main_coefficients.has_value(), "the quotient by cosets reads the traces' coefficients");
  const std::size_t log_n = in.log_degree + in.log_quotient_degree;
  const std::size_t quotient_degree = std::size_t{1} << in.log_quotient_degree;
  const std::size_t n = std::size_t{1} << in.log_degree;
  const std::vector<field::TwoAdicCoset> cosets = quotient_domain(log_n).split_domains(quotient_degree);
  const std::size_t parts = quotient_parts(in);
  const std::size_t rows = n / parts;
  const std::size_t log_rows = field::log2_strict(rows);
  const field::Goldilocks w_n = field::Goldilocks::two_adic_generator(in.log_degree);

  GQ_SPAN(Info, "qn_batch_stark::prover", "compute quotient polynomial");
  GQ_EVENT(Debug, "qn_batch_stark::prover", "quotient cosets of {} rows in {} parts", n, parts);
  const QuotientShared shared = quotient_shared(in);
  const std::size_t log_blowup = in.pcs->fri_params.log_blowup;
  const bool with_permutation = in.permutation_data != nullptr && !in.lookups.empty();
  GQ_CHECK(in.preprocessed_width == 0 || in.preprocessed_data != nullptr,
           "preprocessed_prover_data must exist when preprocessed columns exist");

  HeldCosetParts held(parts);
  // The rows read from kept extensions (the preprocessed trace's, and the permutation trace's when
  // it has no coefficients).
  auto kept_rows = [&](const field::TwoAdicCoset& part, PartRows& p) {
    if (with_permutation && !in.permutation_coefficients) {
      const auto& m = in.permutation_data->leaves.at(in.permutation_index);
      p.permutation.emplace(fri::evaluations_on_trace_coset_of(in.pcs->dft, m.values(), m.width(), log_blowup, part));
    }
    if (in.preprocessed_width != 0) {
      const auto& m = in.preprocessed_data->leaves.at(in.preprocessed_index);
      p.preprocessed.emplace(fri::evaluations_on_trace_coset_of(in.pcs->dft, m.values(), m.width(), log_blowup, part));
    }
  };
  // Part r of the coset into its buffers.
  auto make_part = [&](const field::TwoAdicCoset& part, std::size_t r) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "coset rows");
    PartBuffers& buffers = held.buffers(r);
    PartRows p{fri::evaluations_from_coefficients(in.pcs->dft, *in.main_coefficients, part, buffers.main), {}, {}};
    if (with_permutation && in.permutation_coefficients) {
      p.permutation.emplace(
          fri::evaluations_from_coefficients(in.pcs->dft, *in.permutation_coefficients, part, buffers.permutation));
    }
    kept_rows(part, p);
    held.hold(r, std::move(p));
  };
  // Parts r and r + 1 from one pass over each matrix of coefficients.
  auto make_part_pair = [&](const field::TwoAdicCoset& a, const field::TwoAdicCoset& b, std::size_t r) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "coset rows");
    PartBuffers& first = held.buffers(r);
    PartBuffers& second = held.buffers(r + 1);
    auto main =
        fri::evaluations_from_coefficients_pair(in.pcs->dft, *in.main_coefficients, {&a, &b}, {&first.main, &second.main});
    std::array<PartRows, 2> p{PartRows{std::move(main[0]), {}, {}}, PartRows{std::move(main[1]), {}, {}}};
    if (with_permutation && in.permutation_coefficients) {
      auto permutation = fri::evaluations_from_coefficients_pair(in.pcs->dft, *in.permutation_coefficients, {&a, &b},
                                                                 {&first.permutation, &second.permutation});
      p[0].permutation.emplace(std::move(permutation[0]));
      p[1].permutation.emplace(std::move(permutation[1]));
    }
    kept_rows(a, p[0]);
    kept_rows(b, p[1]);
    held.hold(r, std::move(p[0]));
    held.hold(r + 1, std::move(p[1]));
  };

  std::vector<field::Goldilocks> is_first_row(rows), is_last_row(rows), is_transition(rows), inv_vanishing(rows);
  std::vector<field::BinomialExtension> values(rows);
  std::vector<std::vector<field::BinomialExtension>> out(quotient_degree, std::vector<field::BinomialExtension>(n));
  for (std::size_t t = 0; t < quotient_degree; ++t) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "quotient coset");
    auto part_coset = [&](std::size_t r) {
      return field::TwoAdicCoset::create_or_abort(cosets[t].shift() * w_n.exp_u64(r), log_rows);
    };
    // Part 0 is held for the whole coset (the last part's successors); every later part from the
    // part before it on, the parts after the first two computed in pairs.
    if (parts == 1) {
      make_part(part_coset(0), 0);
    } else {
      make_part_pair(part_coset(0), part_coset(1), 0);
    }
    for (std::size_t r = 0; r < parts; ++r) {
      if (r + 1 < parts && !held.holds(r + 1)) {
        if (r + 2 < parts) {
          make_part_pair(part_coset(r + 1), part_coset(r + 2), r + 1);
        } else {
          make_part(part_coset(r + 1), r + 1);
        }
      }
      const PartRows& here = held.rows(r);
      const PartRows& after = held.rows(r + 1 < parts ? r + 1 : 0);
      // One part: the successors lie in the part itself. Several: rows m + k of the windows are
      // the successors, from the next part (the first one, one row on, after the last).
      std::optional<fri::DomainEvaluations> main_window, permutation_window, preprocessed_window;
      QuotientRowContext<Air> ctx = shared_context(in, shared);
      auto window = [&](const fri::DomainEvaluations& a, const fri::DomainEvaluations& b,
                        std::optional<fri::DomainEvaluations>& slot) -> const fri::DomainEvaluations* {
        if (parts == 1) return &a;
        slot.emplace(a.with_successors(b, r + 1 < parts ? 0 : 1));
        return &*slot;
      };
      ctx.main = quotient_matrix(window(here.main, after.main, main_window));
      if (here.permutation)
        ctx.permutation = quotient_matrix(window(*here.permutation, *after.permutation, permutation_window));
      if (here.preprocessed)
        ctx.preprocessed = quotient_matrix(window(*here.preprocessed, *after.preprocessed, preprocessed_window));
      // Point k' of the part is point k = r + parts * k' of the coset and point
      // k * quotient_degree + t of the domain.
      for (std::size_t kk = 0; kk < rows; ++kk) {
        const std::size_t j = (r + parts * kk) * quotient_degree + t;
        is_first_row[kk] = shared.selectors.is_first_row[j];
        is_last_row[kk] = shared.selectors.is_last_row[j];
        is_transition[kk] = shared.selectors.is_transition[j];
        inv_vanishing[kk] = shared.selectors.inv_vanishing[j];
      }
      std::optional<field::RowMajorMatrix<field::Goldilocks>> periodic;
      if (shared.periodic) {
        const field::RowMajorMatrix<field::Goldilocks>& table = *shared.periodic;
        std::vector<field::Goldilocks> cells;
        cells.reserve(rows * table.width());
        for (std::size_t kk = 0; kk < rows; ++kk) {
          const auto row = table.row_slice(((r + parts * kk) * quotient_degree + t) % table.height());
          cells.insert(cells.end(), row.begin(), row.end());
        }
        periodic.emplace(cells, table.width());
        ctx.periodic = periodic_rows(*periodic);
      }
      ctx.log_n_quotient = parts == 1 ? log_rows : log_rows + 1;
      ctx.next_step = parts == 1 ? 1 : rows;
      ctx.is_first_row = is_first_row;
      ctx.is_last_row = is_last_row;
      ctx.is_transition = is_transition;
      ctx.inv_vanishing = inv_vanishing;
      evaluate_quotient_domain(ctx, packed, std::span(values));
      for (std::size_t kk = 0; kk < rows; ++kk) out[t][r + parts * kk] = values[kk];
      if (r != 0) held.release(r);
    }
    held.release(0);
  }
  return out;
}

}  // namespace detail

template <class Config, class Air>
std::vector<field::BinomialExtension> quotient_values(const QuotientInputs<Config, Air>& in, bool packed) {
  if (in.main_coefficients) {
    const std::size_t quotient_degree = std::size_t{1} << in.log_quotient_degree;
    const std::vector<std::vector<field::BinomialExtension>> by_coset = detail::quotient_values_by_coset(in, packed);
    std::vector<field::BinomialExtension> out(by_coset.front().size() * quotient_degree);
    for (std::size_t t = 0; t < quotient_degree; ++t)
      for (std::size_t k = 0; k < by_coset[t].size(); ++k) out[k * quotient_degree + t] = by_coset[t][k];
    return out;
  }
  const std::size_t log_n = in.log_degree + in.log_quotient_degree;
  const field::TwoAdicCoset quotient = quotient_domain(log_n);

  const fri::DomainEvaluations main =
      fri::evaluations_on_domain(*in.pcs, *in.main_data, in.air_idx, quotient);
  std::optional<fri::DomainEvaluations> permutation;
  if (in.permutation_data != nullptr && !in.lookups.empty()) {
    permutation.emplace(
        fri::evaluations_on_domain(*in.pcs, *in.permutation_data, in.permutation_index, quotient));
  }
  std::optional<fri::DomainEvaluations> preprocessed;
  if (in.preprocessed_width != 0) {
    GQ_CHECK(in.preprocessed_data != nullptr,
             "preprocessed_prover_data must exist when preprocessed columns exist");
    preprocessed.emplace(
        fri::evaluations_on_domain(*in.pcs, *in.preprocessed_data, in.preprocessed_index, quotient));
  }

  GQ_SPAN(Info, "qn_batch_stark::prover", "compute quotient polynomial");
  const detail::QuotientShared shared = detail::quotient_shared(in);
  QuotientRowContext<Air> ctx = detail::shared_context(in, shared);
  ctx.main = detail::quotient_matrix(&main);
  if (permutation) ctx.permutation = detail::quotient_matrix(&*permutation);
  if (preprocessed) ctx.preprocessed = detail::quotient_matrix(&*preprocessed);
  if (shared.periodic) ctx.periodic = detail::periodic_rows(*shared.periodic);
  ctx.log_n_quotient = log_n;
  ctx.next_step = std::size_t{1} << in.log_quotient_degree;
  ctx.is_first_row = shared.selectors.is_first_row;
  ctx.is_last_row = shared.selectors.is_last_row;
  ctx.is_transition = shared.selectors.is_transition;
  ctx.inv_vanishing = shared.selectors.inv_vanishing;

  std::vector<field::BinomialExtension> out(std::size_t{1} << log_n);
  detail::evaluate_quotient_domain(ctx, packed, std::span(out));
  return out;
}

template <class Config, class Air>
QuotientChunks compute_quotient(const QuotientInputs<Config, Air>& in) {
  GQ_SPAN(Info, "qn_batch_stark::prover", "compute quotient");
  GQ_EVENT(Debug, "qn_batch_stark::prover", "compute quotient air_idx={}", in.air_idx);
  const std::size_t log_n = in.log_degree + in.log_quotient_degree;
  const std::size_t quotient_degree = std::size_t{1} << in.log_quotient_degree;
  const std::size_t n = std::size_t{1} << in.log_degree;
  // Point j goes to chunk j mod quotient_degree, as its row j div quotient_degree: chunk t holds,
  // in natural order, the evaluations over the coset 7 * w^t * <g>.
  std::vector<field::RowMajorMatrix<field::Goldilocks>> chunks;
  chunks.reserve(quotient_degree);
  auto add_chunk = [&](auto value_at) {
    std::vector<field::Goldilocks> cells(2 * n);
    for (std::size_t d = 0; d < n; ++d) {
      const field::BinomialExtension v = value_at(d);
      cells[2 * d] = v.c0;
      cells[2 * d + 1] = v.c1;
    }
    chunks.emplace_back(std::move(cells), 2);
  };
  if (in.main_coefficients) {
    std::vector<std::vector<field::BinomialExtension>> by_coset = detail::quotient_values_by_coset(in, true);
    for (std::size_t t = 0; t < quotient_degree; ++t) {
      add_chunk([&](std::size_t d) { return by_coset[t][d]; });
      std::vector<field::BinomialExtension>().swap(by_coset[t]);
    }
  } else {
    std::vector<field::BinomialExtension> values = quotient_values(in, true);
    for (std::size_t t = 0; t < quotient_degree; ++t)
      add_chunk([&](std::size_t d) { return values[d * quotient_degree + t]; });
  }

  QuotientChunks result;
  result.domains = quotient_domain(log_n).split_domains(quotient_degree);
  result.ldes =
      fri::commit_quotient_ldes(*in.pcs, std::span(std::as_const(result.domains)), std::move(chunks));
  return result;
}

}  // namespace gq::stark
