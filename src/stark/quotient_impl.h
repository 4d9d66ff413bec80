#pragma once
// Template definitions of quotient.h.

#include <algorithm>
#include <array>
#include <atomic>
#include <type_traits>

#include "air/air.h"
#include "air/logup_constraints.h"
#include "air/prover_folder.h"
#include "field/packed_dot_product.h"
#include "field/packed_goldilocks.h"
#include "fri/periodic.h"
#include "fri/two_adic_pcs.h"
#include "platform/log.h"
#include "platform/pool.h"
#include "stark/air_shape.h"
#include "stark/detail/quotient_kernel.h"
#include "stark/detail/quotient_windows.h"
#include "stark/quotient_window.h"
#include "stark/trace_domain.h"

namespace gq::stark {
namespace detail {

// Everything the row loop of one instance reads; shared read-only by all pieces.
template <class Air>
struct QuotientRowContext {
  const Air* air = nullptr;
  std::span<const air::Lookup> lookups;
  const fri::DomainEvaluations* main = nullptr;
  const fri::DomainEvaluations* preprocessed = nullptr;
  const fri::DomainEvaluations* permutation = nullptr;
  // The periodic columns on the quotient domain: row j of the domain reads row j mod height.
  const field::RowMajorMatrix<field::Goldilocks>* periodic = nullptr;
  std::size_t log_n_quotient = 0;  // log2 N
  std::size_t next_step = 0;       // quotient_degree: x_j * g = x_(j + next_step)
  std::span<const field::Goldilocks> is_first_row;
  std::span<const field::Goldilocks> is_last_row;
  std::span<const field::Goldilocks> is_transition;
  std::span<const field::Goldilocks> inv_vanishing;
  const AlphaTables* alpha = nullptr;
  std::span<const field::Goldilocks> public_values;
  std::span<const field::BinomialExtension> challenges;
  std::span<const field::BinomialExtension> permutation_values;
};

// All columns of the periodic table at the given points (one per lane), rows read cyclically.
template <class P>
void gather_periodic(const field::RowMajorMatrix<field::Goldilocks>& table,
                     const std::array<std::size_t, lanes_of<P>()>& rows, P* out) {
  constexpr std::size_t W = lanes_of<P>();
  const std::size_t height = table.height();
  std::array<field::Goldilocks, W> lanes;
  for (std::size_t c = 0; c < table.width(); ++c) {
    for (std::size_t l = 0; l < W; ++l) lanes[l] = table.row_slice(rows[l] % height)[c];
    if constexpr (W == 1) {
      out[c] = lanes[0];
    } else {
      out[c] = P::from_lanes(lanes);
    }
  }
}

template <class P>
P load_lanes(std::span<const field::Goldilocks> v, std::size_t j) {
  if constexpr (lanes_of<P>() == 1) {
    return v[j];
  } else {
    return P::load(v.data() + j);
  }
}

// Scratch private to one piece of the row range: the permutation window and the constraint
// lists, sized once and reused for every group of the piece.
template <class P>
struct QuotientScratch {
  using PE = field::BinomialExtensionOf<P>;
  std::vector<PE> permutation;
  std::vector<P> periodic;
  std::vector<P> base_values;
  std::vector<PE> ext_values;
};

// Evaluates the points [lo, hi) of the quotient domain, lanes_of<P>() at a time; lo and hi are
// multiples of the lane count. Slot j of `out` receives the quotient value at x_j, as a canonical
// word: the base constraints fold in `field::dot_product` (one reduction per coordinate and
// point), so every lane type writes the same words.
template <class P, class Air>
void evaluate_quotient_rows(const QuotientRowContext<Air>& ctx, std::size_t lo, std::size_t hi,
                            std::span<field::BinomialExtension> out) {
  constexpr std::size_t W = lanes_of<P>();
  using PE = field::BinomialExtensionOf<P>;
  if (lo >= hi) return;
  const std::size_t wm = ctx.main->width();
  const std::size_t wp = ctx.preprocessed ? ctx.preprocessed->width() : 0;
  const std::size_t wperm = ctx.permutation ? ctx.permutation->width() : 0;
  const std::size_t h = wperm / 2;
  const AlphaTables& alpha = *ctx.alpha;

  // Each matrix is read as a stream of windows: the rows of consecutive groups are transposed
  // once and serve as the next rows of earlier groups as well (quotient_windows.h).
  WindowStream<P> main(*ctx.main, ctx.next_step);
  std::optional<WindowStream<P>> preprocessed, permutation;
  if (wp != 0) preprocessed.emplace(*ctx.preprocessed, ctx.next_step);
  if (wperm != 0) permutation.emplace(*ctx.permutation, ctx.next_step);

  QuotientScratch<P> s;
  s.permutation.resize(2 * h);
  s.periodic.resize(ctx.periodic != nullptr ? ctx.periodic->width() : 0);
  s.base_values.reserve(alpha.base_c0.size());
  s.ext_values.reserve(alpha.ext_powers.size());

  air::ProverFolderInputs<P> in;
  in.main_width = wm;
  in.preprocessed_width = wp;
  in.periodic_values = s.periodic;
  in.public_values = ctx.public_values;
  in.permutation_view = s.permutation;
  in.permutation_width = h;
  in.permutation_challenges = ctx.challenges;
  in.permutation_values = ctx.permutation_values;

  std::array<std::size_t, W> local_rows;
  for (std::size_t j = lo; j < hi; j += W) {
    if (j == lo) {
      main.start(j);
      if (preprocessed) preprocessed->start(j);
      if (permutation) permutation->start(j);
    } else {
      main.advance();
      if (preprocessed) preprocessed->advance();
      if (permutation) permutation->advance();
    }
    in.main_view = main.local();
    in.main_next = main.next();
    if (preprocessed) {
      in.preprocessed_view = preprocessed->local();
      in.preprocessed_next = preprocessed->next();
    }
    if (permutation) {
      const std::span<const P> local = permutation->local(), next = permutation->next();
      for (std::size_t k = 0; k < h; ++k) {
        s.permutation[k] = PE(local[2 * k], local[2 * k + 1]);
        s.permutation[h + k] = PE(next[2 * k], next[2 * k + 1]);
      }
    }
    if (!s.periodic.empty()) {
      for (std::size_t l = 0; l < W; ++l) local_rows[l] = j + l;
      gather_periodic<P>(*ctx.periodic, local_rows, s.periodic.data());
    }
    in.is_first_row = load_lanes<P>(ctx.is_first_row, j);
    in.is_last_row = load_lanes<P>(ctx.is_last_row, j);
    in.is_transition = load_lanes<P>(ctx.is_transition, j);

    s.base_values.clear();
    s.ext_values.clear();
    air::ProverFolder<P> folder(in, s.base_values, s.ext_values);
    air::eval_air_with_lookups(*ctx.air, folder, ctx.lookups);
    GQ_CHECK(s.base_values.size() == alpha.base_c0.size() && s.ext_values.size() == alpha.ext_powers.size(),
             "constraint evaluation pushed a different number of values than the layout counts");

    // Base constraints fold with two base-field dot products, reduced once each; only the
    // extension constraints pay for extension multiplications.
    const std::span<const P> base(s.base_values);
    P a0 = field::packed_dot_product<P>(base, alpha.base_c0);
    P a1 = field::packed_dot_product<P>(base, alpha.base_c1);
    for (std::size_t k = 0; k < s.ext_values.size(); ++k) {
      const PE e = s.ext_values[k] * PE(alpha.ext_powers[k]);
      a0 += e.c0;
      a1 += e.c1;
    }
    const P inv_z = load_lanes<P>(ctx.inv_vanishing, j);
    std::array<field::Goldilocks, W> q0, q1;
    if constexpr (W == 1) {
      q0[0] = a0 * inv_z;
      q1[0] = a1 * inv_z;
    } else {
      q0 = (a0 * inv_z).to_lanes();
      q1 = (a1 * inv_z).to_lanes();
    }
    for (std::size_t l = 0; l < W; ++l) {
      out[j + l] = field::BinomialExtension(field::Goldilocks(q0[l].as_canonical_u64()),
                                            field::Goldilocks(q1[l].as_canonical_u64()));
    }
  }
}

// Every point of `out` (the whole quotient domain, or one part of a coset whose successors lie
// beyond it) on the shared pool, with the active quotient kernel (`packed`) or the portable one.
template <class Air>
void evaluate_quotient_domain(const QuotientRowContext<Air>& ctx, bool packed,
                              std::span<field::BinomialExtension> out) {
  const std::size_t n_points = out.size();
  GQ_CHECK(n_points <= std::size_t{1} << ctx.log_n_quotient, "the quotient output holds one slot per point");
  const QuotientKernel kernel = packed ? active_quotient_kernel() : QuotientKernel::Portable;
  with_quotient_lanes(kernel, [&]<class P>() {
    constexpr std::size_t W = lanes_of<P>();
    if (n_points % W != 0) {
      evaluate_quotient_rows<field::Goldilocks>(ctx, 0, n_points, out);
      return;
    }
    // Pieces of at least 32 groups keep the per-piece set-up (scratch, the first windows of the
    // stream) small beside the piece.
    platform::parallel_for_ranges(0, n_points / W, 64, [&](std::size_t lo, std::size_t hi) {
      evaluate_quotient_rows<P>(ctx, lo * W, hi * W, out);
    });
  });
}

}  // namespace detail

namespace detail {

// What every point of an instance's quotient domain shares, wherever its rows come from.
struct QuotientShared {
  hash::DomainSelectors<std::vector<field::Goldilocks>> selectors;
  AlphaTables alpha;
  std::optional<field::RowMajorMatrix<field::Goldilocks>> periodic;
  std::vector<field::BinomialExtension> permutation_values;
};

template <class Config, class Air>
QuotientShared quotient_shared(const QuotientInputs<Config, Air>& in) {
  const std::size_t log_n = in.log_degree + in.log_quotient_degree;
  const hash::TwoAdicCoset quotient = quotient_domain(log_n);
  const hash::TwoAdicCoset trace = trace_domain(in.log_degree);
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
  ctx.alpha = &shared.alpha;
  ctx.public_values = in.public_values;
  ctx.challenges = in.challenges;
  ctx.permutation_values = shared.permutation_values;
  return ctx;
}

// A test may choose the number of parts per coset (quotient_window.h gives the usual rule).
inline std::atomic<std::size_t> forced_quotient_parts{0};

inline void force_quotient_parts_for_testing(std::size_t parts) { forced_quotient_parts.store(parts); }

// Parts per coset, by the rule of quotient_window.h. Parts of a coset are read from a kept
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
  const std::vector<hash::TwoAdicCoset> cosets = quotient_domain(log_n).split_domains(quotient_degree);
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

  // The rows of one part: four buffers per source, reused by every part of every coset (the
  // first part's, and three that take turns: the part being evaluated, and the next two, which
  // are computed together).
  struct PartRows {
    fri::DomainEvaluations main;
    std::optional<fri::DomainEvaluations> permutation, preprocessed;
  };
  std::array<field::FieldVector<field::Goldilocks>, 4> main_rows, permutation_rows;
  // The rows read from kept extensions (the preprocessed trace's, and the permutation trace's when
  // it has no coefficients).
  auto kept_rows = [&](const hash::TwoAdicCoset& part, PartRows& p) {
    if (with_permutation && !in.permutation_coefficients) {
      const auto& m = in.permutation_data->leaves.at(in.permutation_index);
      p.permutation.emplace(fri::evaluations_on_trace_coset_of(in.pcs->dft, m.values(), m.width(), log_blowup, part));
    }
    if (in.preprocessed_width != 0) {
      const auto& m = in.preprocessed_data->leaves.at(in.preprocessed_index);
      p.preprocessed.emplace(fri::evaluations_on_trace_coset_of(in.pcs->dft, m.values(), m.width(), log_blowup, part));
    }
  };
  auto part_rows = [&](const hash::TwoAdicCoset& part, std::size_t slot) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "coset rows");
    PartRows p{fri::evaluations_from_coefficients(in.pcs->dft, *in.main_coefficients, part, main_rows[slot]), {}, {}};
    if (with_permutation && in.permutation_coefficients) {
      p.permutation.emplace(fri::evaluations_from_coefficients(in.pcs->dft, *in.permutation_coefficients, part,
                                                               permutation_rows[slot]));
    }
    kept_rows(part, p);
    return p;
  };
  // Two parts from one pass over each matrix of coefficients.
  auto part_rows_pair = [&](const hash::TwoAdicCoset& a, const hash::TwoAdicCoset& b, std::size_t slot_a,
                            std::size_t slot_b) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "coset rows");
    auto main = fri::evaluations_from_coefficients_pair(in.pcs->dft, *in.main_coefficients, {&a, &b},
                                                        {&main_rows[slot_a], &main_rows[slot_b]});
    std::array<PartRows, 2> p{PartRows{std::move(main[0]), {}, {}}, PartRows{std::move(main[1]), {}, {}}};
    if (with_permutation && in.permutation_coefficients) {
      auto permutation = fri::evaluations_from_coefficients_pair(
          in.pcs->dft, *in.permutation_coefficients, {&a, &b}, {&permutation_rows[slot_a], &permutation_rows[slot_b]});
      p[0].permutation.emplace(std::move(permutation[0]));
      p[1].permutation.emplace(std::move(permutation[1]));
    }
    kept_rows(a, p[0]);
    kept_rows(b, p[1]);
    return p;
  };

  std::vector<field::Goldilocks> is_first_row(rows), is_last_row(rows), is_transition(rows), inv_vanishing(rows);
  std::vector<field::BinomialExtension> values(rows);
  std::vector<std::vector<field::BinomialExtension>> out(quotient_degree, std::vector<field::BinomialExtension>(n));
  for (std::size_t t = 0; t < quotient_degree; ++t) {
    GQ_SPAN(Debug, "qn_batch_stark::prover", "quotient coset");
    auto part_coset = [&](std::size_t r) {
      return hash::TwoAdicCoset::create_or_abort(cosets[t].shift() * w_n.exp_u64(r), log_rows);
    };
    // Parts held with their buffers' slots: slot 0 holds the first part for the whole coset.
    struct Held {
      PartRows rows;
      std::size_t slot;
    };
    std::optional<PartRows> first_rows;
    std::optional<Held> current, next, later;
    if (parts == 1) {
      first_rows.emplace(part_rows(part_coset(0), 0));
    } else {
      auto pair = part_rows_pair(part_coset(0), part_coset(1), 0, 1);
      first_rows.emplace(std::move(pair[0]));
      next.emplace(Held{std::move(pair[1]), 1});
    }
    const PartRows& first = *first_rows;
    // A slot no held part uses, other than `taken` (slot 0, the first part's, is never free).
    auto free_slot = [&](std::size_t taken) {
      for (std::size_t slot = 1; slot < 4; ++slot)
        if (slot != taken && !(current && current->slot == slot) && !(next && next->slot == slot) &&
            !(later && later->slot == slot))
          return slot;
      platform::invariant_failed("quotient: no free buffer for a part");
    };
    for (std::size_t r = 0; r < parts; ++r) {
      const PartRows& here = r == 0 ? first : current->rows;
      if (r + 1 < parts && !next) {
        const std::size_t a = free_slot(0);
        if (r + 2 < parts) {
          const std::size_t b = free_slot(a);
          auto pair = part_rows_pair(part_coset(r + 1), part_coset(r + 2), a, b);
          next.emplace(Held{std::move(pair[0]), a});
          later.emplace(Held{std::move(pair[1]), b});
        } else {
          next.emplace(Held{part_rows(part_coset(r + 1), a), a});
        }
      }
      const PartRows& after = r + 1 < parts ? next->rows : first;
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
      ctx.main = window(here.main, after.main, main_window);
      if (here.permutation) ctx.permutation = window(*here.permutation, *after.permutation, permutation_window);
      if (here.preprocessed) ctx.preprocessed = window(*here.preprocessed, *after.preprocessed, preprocessed_window);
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
        ctx.periodic = &*periodic;
      }
      ctx.log_n_quotient = parts == 1 ? log_rows : log_rows + 1;
      ctx.next_step = parts == 1 ? 1 : rows;
      ctx.is_first_row = is_first_row;
      ctx.is_last_row = is_last_row;
      ctx.is_transition = is_transition;
      ctx.inv_vanishing = inv_vanishing;
      evaluate_quotient_domain(ctx, packed, std::span(values));
      for (std::size_t kk = 0; kk < rows; ++kk) out[t][r + parts * kk] = values[kk];
      current = std::move(next);
      next = std::move(later);
      later.reset();
    }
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
  const hash::TwoAdicCoset quotient = quotient_domain(log_n);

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
  detail::QuotientRowContext<Air> ctx = detail::shared_context(in, shared);
  ctx.main = &main;
  if (permutation) ctx.permutation = &*permutation;
  if (preprocessed) ctx.preprocessed = &*preprocessed;
  if (shared.periodic) ctx.periodic = &*shared.periodic;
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
