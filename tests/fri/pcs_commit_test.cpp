// The commit side of the PCS: extensions land on the standard coset in bit-reversed order, and
// committed matrices read back on other cosets.
#include <gtest/gtest.h>

#include <algorithm>

#include "field/bit_reverse.h"
#include "field/log2.h"
#include "pcs_test_support.h"

namespace gq::fri {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using field::RowMajorMatrix;
using test::evaluate_columns;
using test::naive_eval;
using test::Rng;

// Every stored row j of `lde` holds the columns' polynomials at 7 * w^rev(j).
void expect_on_standard_coset(const RowMajorMatrix<Goldilocks>& lde, const std::vector<std::vector<Goldilocks>>& polys) {
  const std::size_t log_h = field::log2_strict(lde.height());
  const Goldilocks w = Goldilocks::two_adic_generator(log_h);
  for (std::size_t j = 0; j < lde.height(); ++j) {
    const Goldilocks x = Goldilocks::generator() * w.exp_u64(field::reverse_bits_len(j, log_h));
    for (std::size_t c = 0; c < polys.size(); ++c)
      ASSERT_EQ(lde.get(j, c), naive_eval(polys[c], x)) << "row " << j << " column " << c;
  }
}

std::vector<std::vector<Goldilocks>> random_polys(Rng& rng, std::size_t width, std::size_t degree_bound) {
  std::vector<std::vector<Goldilocks>> polys(width);
  for (auto& p : polys) p = rng.elements(degree_bound);
  return polys;
}

TEST(PcsCommit, TraceExtensionsLieOnTheStandardCoset) {
  Rng rng(300);
  const L1Pcs pcs = l1_pcs();
  std::vector<std::pair<field::TwoAdicCoset, RowMajorMatrix<Goldilocks>>> inputs;
  std::vector<std::vector<std::vector<Goldilocks>>> polys;
  for (std::size_t log_n : {0, 2, 4}) {
    const field::TwoAdicCoset domain = field::subgroup_domain_for_height(std::size_t{1} << log_n);
    polys.push_back(random_polys(rng, 3, domain.size()));
    inputs.emplace_back(domain, evaluate_columns(polys.back(), domain));
  }
  const auto ldes = compute_commit_ldes(pcs, std::move(inputs));
  ASSERT_EQ(ldes.size(), 3u);
  for (std::size_t i = 0; i < ldes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ldes[i].height(), polys[i][0].size() << pcs.fri_params.log_blowup);
    expect_on_standard_coset(ldes[i], polys[i]);
  }
}

// Borrowed matrices extend to the same words as owned ones, and stay with their owner unchanged.
TEST(PcsCommit, BorrowedTracesExtendLikeOwnedOnes) {
  Rng rng(302);
  const L0Pcs pcs = l0_pcs(8);
  std::vector<RowMajorMatrix<Goldilocks>> traces;
  std::vector<std::pair<field::TwoAdicCoset, RowMajorMatrix<Goldilocks>>> owned;
  for (std::size_t log_n : {1, 3}) {
    const field::TwoAdicCoset domain = field::subgroup_domain_for_height(std::size_t{1} << log_n);
    traces.push_back(evaluate_columns(random_polys(rng, 5, domain.size()), domain));
    owned.emplace_back(domain, traces.back());
  }
  std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<Goldilocks>>> borrowed;
  for (std::size_t i = 0; i < traces.size(); ++i) borrowed.emplace_back(owned[i].first, traces[i].as_view());
  const std::vector<RowMajorMatrix<Goldilocks>> copies = traces;
  const auto from_views = compute_commit_ldes(pcs, std::span(std::as_const(borrowed)));
  const auto from_owned = compute_commit_ldes(pcs, std::move(owned));
  ASSERT_EQ(from_views.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(from_views[i].values() == from_owned[i].values());
    EXPECT_TRUE(traces[i].values() == copies[i].values());
  }
}

// Chunk i of a quotient domain lives on 7 * w^i * <w_n>; its extension lands on 7 * <w_N> like
// the traces'. With three domains and two matrices exactly two chunks are extended.
TEST(PcsCommit, QuotientChunkExtensionsLieOnTheStandardCoset) {
  Rng rng(301);
  const L2Pcs pcs = l2_pcs();
  const field::TwoAdicCoset quotient = field::subgroup_domain_for_height(16).disjoint_domain(6);
  const std::vector<field::TwoAdicCoset> chunks = quotient.split_domains(4);
  std::vector<std::vector<std::vector<Goldilocks>>> polys;
  std::vector<RowMajorMatrix<Goldilocks>> values;
  for (std::size_t i = 0; i < 2; ++i) {
    polys.push_back(random_polys(rng, 2, 16));
    values.push_back(evaluate_columns(polys.back(), chunks[i]));
  }
  const auto ldes = commit_quotient_ldes(pcs, std::span(chunks).first(3), std::move(values));
  ASSERT_EQ(ldes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    expect_on_standard_coset(ldes[i], polys[i]);
  }
}

// A batch extends its matrices side by side: a wide one whose strips fill the pool, narrow and
// one-row ones, more matrices than workers. Each extension is the one the matrix gets alone, at its
// own index, from both the owned and the borrowed lists, and each quotient chunk likewise.
TEST(PcsCommit, ExtensionsSideBySideAreThoseOfOneAtATime) {
  struct Shape {
    std::size_t log_n, width;
  };
  const std::vector<Shape> shapes{{9, 300}, {0, 1},  {6, 40}, {2, 3},  {8, 33},  {4, 1},
                                  {7, 2},   {1, 9},  {5, 64}, {3, 17}, {10, 12}, {0, 4},
                                  {6, 1},   {2, 31}, {9, 8},  {4, 70}, {1, 1},   {8, 2}};
  Rng rng(303);
  const L1Pcs pcs = l1_pcs();
  std::vector<std::pair<field::TwoAdicCoset, RowMajorMatrix<Goldilocks>>> owned;
  std::vector<RowMajorMatrix<Goldilocks>> alone;
  for (const Shape& s : shapes) {
    const field::TwoAdicCoset domain = field::subgroup_domain_for_height(std::size_t{1} << s.log_n);
    owned.emplace_back(domain, RowMajorMatrix<Goldilocks>(rng.elements(domain.size() * s.width), s.width));
    alone.push_back(lde_on_standard_coset(pcs.dft, domain, owned.back().second, pcs.fri_params.log_blowup));
  }
  std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<Goldilocks>>> borrowed;
  for (const auto& [domain, matrix] : owned) borrowed.emplace_back(domain, matrix.as_view());
  const auto from_views = compute_commit_ldes(pcs, std::span(std::as_const(borrowed)));
  const auto from_owned = compute_commit_ldes(pcs, std::move(owned));
  ASSERT_EQ(from_views.size(), shapes.size());
  ASSERT_EQ(from_owned.size(), shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(from_views[i].width(), shapes[i].width);
    EXPECT_TRUE(from_views[i].values() == alone[i].values());
    EXPECT_TRUE(from_owned[i].values() == alone[i].values());
  }

  const field::TwoAdicCoset quotient =
      field::subgroup_domain_for_height(std::size_t{1} << 11).disjoint_domain(5);
  const std::vector<field::TwoAdicCoset> chunks = quotient.split_domains(16);
  std::vector<RowMajorMatrix<Goldilocks>> values, chunks_alone;
  for (const field::TwoAdicCoset& chunk : chunks) {
    values.emplace_back(rng.elements(chunk.size() * 2), 2);
    chunks_alone.push_back(lde_on_standard_coset(pcs.dft, chunk, values.back(), pcs.fri_params.log_blowup));
  }
  const auto chunk_ldes = commit_quotient_ldes(pcs, chunks, std::move(values));
  ASSERT_EQ(chunk_ldes.size(), chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(chunk_ldes[i].values() == chunks_alone[i].values());
  }
}

TEST(PcsCommit, ExtensionsShorterThanTheBlowupAreRefused) {
  const L2Pcs pcs = l2_pcs();
  std::vector<RowMajorMatrix<Goldilocks>> short_one;
  short_one.push_back(RowMajorMatrix<Goldilocks>::zeros(64, 1));
  short_one.push_back(RowMajorMatrix<Goldilocks>::zeros(16, 2));
  EXPECT_DEATH(commit_lde_matrices(pcs, std::move(short_one)), "committed LDE height 16 is smaller than the blowup factor 32");
  std::vector<RowMajorMatrix<Goldilocks>> no_width;
  no_width.push_back(RowMajorMatrix<Goldilocks>(field::FieldVector<Goldilocks>(), 0));
  EXPECT_DEATH(commit_lde_matrices(pcs, std::move(no_width)), "committed LDE height 0 is smaller than the blowup factor 32");
}

TEST(PcsCommit, DomainSizeMustMatchTheEvaluations) {
  const L1Pcs pcs = l1_pcs();
  std::vector<std::pair<field::TwoAdicCoset, RowMajorMatrix<Goldilocks>>> inputs;
  inputs.emplace_back(field::subgroup_domain_for_height(8), RowMajorMatrix<Goldilocks>::zeros(4, 1));
  EXPECT_DEATH(compute_commit_ldes(pcs, std::move(inputs)), "left: 8\n right: 4");
}

// Traces committed without their extensions give the tree of their extensions: the same cap and
// digests, with their dimensions and no matrices kept. Shapes: one row (the extension is the
// blowup's rows), one column, several traces of one height, bands of whole sponge chunks and a
// short last band, and more bands than workers so that they come in several waves.
TEST(PcsStreamedCommit, TheSameTreeAsTheExtensions) {
  Rng rng(310);
  struct Shape {
    std::size_t log_h;
    std::vector<std::size_t> widths;
  };
  const std::vector<Shape> shapes = {{0, {1}}, {1, {3}}, {3, {10, 7}}, {6, {25}}, {9, {41, 3}}, {11, {1300}}};
  for (const L0Pcs& pcs : {l0_pcs(16384), l0_pcs(32768)}) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << "log blowup " << pcs.fri_params.log_blowup << ", log height " << s.log_h
                                      << ", widths " << testing::PrintToString(s.widths));
      const field::TwoAdicCoset domain = field::subgroup_domain_for_height(std::size_t{1} << s.log_h);
      std::vector<RowMajorMatrix<Goldilocks>> traces;
      for (std::size_t w : s.widths)
        traces.push_back(RowMajorMatrix<Goldilocks>(rng.elements(domain.size() * w), w));
      std::vector<field::MatrixView<Goldilocks>> views;
      std::vector<std::pair<field::TwoAdicCoset, field::MatrixView<Goldilocks>>> pairs;
      for (const auto& t : traces) {
        views.push_back(t.as_view());
        pairs.emplace_back(domain, t.as_view());
      }
      const auto [cap, tree] = commit_lde_matrices(pcs, compute_commit_ldes(pcs, std::span(std::as_const(pairs))));
      const auto [streamed_cap, streamed_tree] =
          commit_traces_streamed(pcs, std::span<const field::MatrixView<Goldilocks>>(views));
      EXPECT_EQ(streamed_cap, cap);
      EXPECT_EQ(streamed_tree.digest_layers, tree.digest_layers);
      EXPECT_EQ(streamed_tree.dimensions, tree.dimensions);
      EXPECT_TRUE(streamed_tree.leaves.empty());

      // Handed over, the traces are left holding their coefficients but for the kept columns
      // (every seventh, and none of the last trace).
      std::vector<RowMajorMatrix<Goldilocks>> handed = traces;
      std::vector<field::MatrixViewMut<Goldilocks>> mutable_views;
      std::vector<std::vector<std::size_t>> kept(traces.size());
      for (std::size_t t = 0; t < traces.size(); ++t) {
        mutable_views.push_back(handed[t].as_view_mut());
        for (std::size_t c = 0; c + 1 < traces.size() - t && c < traces[t].width(); c += 7) kept[t].push_back(c);
      }
      const auto [handed_cap, handed_tree] = commit_traces_streamed_to_coefficients(
          pcs, std::span<const field::MatrixViewMut<Goldilocks>>(mutable_views),
          std::span<const std::vector<std::size_t>>(kept));
      EXPECT_EQ(handed_cap, cap);
      EXPECT_EQ(handed_tree.digest_layers, tree.digest_layers);
      for (std::size_t t = 0; t < traces.size(); ++t) {
        const RowMajorMatrix<Goldilocks> coefficients =
            field::coset_idft_batch(pcs.dft, traces[t], Goldilocks::one());
        for (std::size_t c = 0; c < traces[t].width(); ++c) {
          const bool is_kept = std::find(kept[t].begin(), kept[t].end(), c) != kept[t].end();
          for (std::size_t r = 0; r < traces[t].height(); ++r)
            ASSERT_EQ(handed[t].get(r, c), (is_kept ? traces[t] : coefficients).get(r, c)) << t << " " << r << " " << c;
        }
      }
    }
  }
}

TEST(PcsStreamedCommitDeathTest, TracesOfSeveralHeightsAreRefused) {
  Rng rng(311);
  const L0Pcs pcs = l0_pcs(32768);
  const RowMajorMatrix<Goldilocks> a(rng.elements(8 * 2), 2), b(rng.elements(4 * 2), 2);
  const std::vector<field::MatrixView<Goldilocks>> views = {a.as_view(), b.as_view()};
  EXPECT_DEATH(commit_traces_streamed(pcs, std::span<const field::MatrixView<Goldilocks>>(views)),
               "streamed traces of several heights");
  EXPECT_DEATH(commit_traces_streamed(pcs, std::span<const field::MatrixView<Goldilocks>>()),
               "all matrices have height 0");
}

class EvaluationsOnDomain : public testing::Test {
 protected:
  EvaluationsOnDomain() : rng_(302), pcs_(l1_pcs()) {
    // Two matrices; the second (position 1) is read back: 8 trace rows, LDE of 64 rows.
    polys_ = random_polys(rng_, 3, 8);
    std::vector<std::pair<field::TwoAdicCoset, RowMajorMatrix<Goldilocks>>> inputs;
    const field::TwoAdicCoset d4 = field::subgroup_domain_for_height(4);
    inputs.emplace_back(d4, evaluate_columns(random_polys(rng_, 1, 4), d4));
    const field::TwoAdicCoset d8 = field::subgroup_domain_for_height(8);
    inputs.emplace_back(d8, evaluate_columns(polys_, d8));
    committed_ = commit_lde_matrices(pcs_, compute_commit_ldes(pcs_, std::move(inputs))).second;
  }

  void expect_values_on(const DomainEvaluations& view, const field::TwoAdicCoset& target) const {
    ASSERT_EQ(view.width(), 3u);
    ASSERT_EQ(view.log_height(), target.log_size());
    Goldilocks x = target.shift();
    for (std::size_t r = 0; r < target.size(); ++r, x *= target.subgroup_generator())
      for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(view.row(r)[c], naive_eval(polys_[c], x)) << "row " << r;
  }

  Rng rng_;
  L1Pcs pcs_;
  std::vector<std::vector<Goldilocks>> polys_;
  BaseTreeOf<L1Mmcs> committed_;
};

TEST_F(EvaluationsOnDomain, ShiftSevenNoTallerThanTheExtensionIsABorrowedView) {
  for (std::size_t log_m : {6, 4, 3, 2}) {
    SCOPED_TRACE(log_m);
    const field::TwoAdicCoset target = field::TwoAdicCoset::create_or_abort(Goldilocks::generator(), log_m);
    const DomainEvaluations view = evaluations_on_domain(pcs_, committed_, 1, target);
    EXPECT_TRUE(view.is_borrowed());
    EXPECT_EQ(view.stored_rows().data(), committed_.leaves[1].values().data());
    expect_values_on(view, target);
  }
}

TEST_F(EvaluationsOnDomain, OtherCosetsAreRecomputed) {
  const field::TwoAdicCoset cases[] = {
      field::TwoAdicCoset::create_or_abort(Goldilocks::generator(), 7),   // taller than the extension
      field::TwoAdicCoset::create_or_abort(Goldilocks(5), 5),             // another shift
      field::TwoAdicCoset::create_or_abort(Goldilocks(5), 3),             // exactly the degree bound
      field::subgroup_domain_for_height(8).disjoint_domain(4),            // a quotient domain
  };
  for (const field::TwoAdicCoset& target : cases) {
    SCOPED_TRACE(testing::Message() << target.shift() << " " << target.log_size());
    const DomainEvaluations view = evaluations_on_domain(pcs_, committed_, 1, target);
    expect_values_on(view, target);
  }
  // Moving the owned form keeps its rows.
  DomainEvaluations moved = evaluations_on_domain(pcs_, committed_, 1, cases[1]);
  const DomainEvaluations kept = std::move(moved);
  EXPECT_FALSE(kept.is_borrowed());
  expect_values_on(kept, cases[1]);
}

// On a coset of the trace's size: each block of the extension (7 * g^rev(c) * <w_8>) is borrowed
// where it lies; another coset of that size is recomputed. From the coefficients, any coset of
// that size comes out the same, its rows padded to whole cache lines in a buffer that later calls
// reuse.
TEST_F(EvaluationsOnDomain, TraceCosetsFromTheExtensionOrTheCoefficients) {
  const RowMajorMatrix<Goldilocks>& lde = committed_.leaves[1];
  const std::size_t log_blowup = pcs_.fri_params.log_blowup;
  const Goldilocks g = Goldilocks::two_adic_generator(field::log2_strict(lde.height()));
  std::vector<std::vector<Goldilocks>> rows(8, std::vector<Goldilocks>(3));
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t c = 0; c < 3; ++c) rows[i][c] = polys_[c][i];
  std::vector<Goldilocks> flat;
  for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
  const RowMajorMatrix<Goldilocks> coefficients(flat, 3);
  field::FieldVector<Goldilocks> storage;
  for (std::size_t c = 0; c < (std::size_t{1} << log_blowup); ++c) {
    SCOPED_TRACE(c);
    const field::TwoAdicCoset block = field::TwoAdicCoset::create_or_abort(
        Goldilocks::generator() * g.exp_u64(field::reverse_bits_len(c, log_blowup)), 3);
    const DomainEvaluations view = evaluations_on_trace_coset_of(pcs_.dft, lde.values(), 3, log_blowup, block);
    EXPECT_TRUE(view.is_borrowed());
    EXPECT_EQ(view.stored_rows().data(), lde.values().data() + c * 8 * 3);
    expect_values_on(view, block);
    const DomainEvaluations computed = evaluations_from_coefficients(pcs_.dft, coefficients, block, storage);
    EXPECT_EQ(computed.stride(), 8u);
    EXPECT_EQ(computed.stored_rows().data(), storage.data());
    expect_values_on(computed, block);
  }
  const field::TwoAdicCoset other = field::TwoAdicCoset::create_or_abort(Goldilocks(5), 3);
  const DomainEvaluations recomputed = evaluations_on_trace_coset_of(pcs_.dft, lde.values(), 3, log_blowup, other);
  EXPECT_FALSE(recomputed.is_borrowed());
  expect_values_on(recomputed, other);
  expect_values_on(evaluations_from_coefficients(pcs_.dft, coefficients, other, storage), other);
  // A coset larger than the coefficients' height is refused.
  EXPECT_DEATH(evaluations_from_coefficients(pcs_.dft, coefficients, field::TwoAdicCoset::create_or_abort(Goldilocks(5), 4),
                                             storage),
               "the coset has at most the trace.s size");
}

// Parts of a trace coset (k of its 8 points): borrowed from the extension where they lie (rows
// [j k, (j + 1) k) are the coset 7 * g^rev(j) * <w_k>), and computed from the coefficients; a part
// followed by its successors' part reads rows k .. 2k - 1 from that part, `offset` rows on.
TEST_F(EvaluationsOnDomain, PartsOfTraceCosetsAndTheirSuccessors) {
  const RowMajorMatrix<Goldilocks>& lde = committed_.leaves[1];
  const std::size_t log_blowup = pcs_.fri_params.log_blowup;
  const std::size_t log_lde = field::log2_strict(lde.height());
  const Goldilocks g = Goldilocks::two_adic_generator(log_lde);
  std::vector<Goldilocks> flat;
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t c = 0; c < 3; ++c) flat.push_back(polys_[c][i]);
  const RowMajorMatrix<Goldilocks> coefficients(flat, 3);
  field::FieldVector<Goldilocks> a, b;
  for (std::size_t log_k : {0, 1, 2}) {
    const std::size_t k = std::size_t{1} << log_k;
    const std::size_t log_parts = log_lde - log_k;
    for (std::size_t j = 0; j < (std::size_t{1} << log_parts); j += 3) {
      SCOPED_TRACE(testing::Message() << "k " << k << " part " << j);
      const field::TwoAdicCoset part = field::TwoAdicCoset::create_or_abort(
          Goldilocks::generator() * g.exp_u64(field::reverse_bits_len(j, log_parts)), log_k);
      const DomainEvaluations view = evaluations_on_trace_coset_of(pcs_.dft, lde.values(), 3, log_blowup, part);
      EXPECT_EQ(view.stored_rows().data(), lde.values().data() + j * k * 3);
      expect_values_on(view, part);
      expect_values_on(evaluations_from_coefficients(pcs_.dft, coefficients, part, a), part);
      // Two parts from one pass, this one and the next (or the first, after the last), each in
      // its own buffer; whole cosets (k = 8) are computed one by one.
      const std::size_t j2 = (j + 1) % (std::size_t{1} << log_parts);
      const field::TwoAdicCoset other = field::TwoAdicCoset::create_or_abort(
          Goldilocks::generator() * g.exp_u64(field::reverse_bits_len(j2, log_parts)), log_k);
      const auto pair = evaluations_from_coefficients_pair(pcs_.dft, coefficients, {&part, &other}, {&a, &b});
      EXPECT_EQ(pair[0].stored_rows().data(), a.data());
      EXPECT_EQ(pair[1].stored_rows().data(), b.data());
      expect_values_on(pair[0], part);
      expect_values_on(pair[1], other);
    }
  }
  {
    const field::TwoAdicCoset x = field::TwoAdicCoset::create_or_abort(Goldilocks(5), 3);
    const field::TwoAdicCoset y = field::TwoAdicCoset::create_or_abort(Goldilocks::generator(), 3);
    const auto whole = evaluations_from_coefficients_pair(pcs_.dft, coefficients, {&x, &y}, {&a, &b});
    expect_values_on(whole[0], x);
    expect_values_on(whole[1], y);
    const field::TwoAdicCoset half = field::TwoAdicCoset::create_or_abort(Goldilocks(5), 2);
    EXPECT_DEATH(evaluations_from_coefficients_pair(pcs_.dft, coefficients, {&x, &half}, {&a, &b}),
                 "cosets of one size");
  }
  // The coset 7 * <w_8> in two parts: even points (7 * <w_4>) and odd ones (7 * w_8 * <w_4>).
  const field::TwoAdicCoset even = field::TwoAdicCoset::create_or_abort(Goldilocks::generator(), 2);
  const field::TwoAdicCoset odd =
      field::TwoAdicCoset::create_or_abort(Goldilocks::generator() * Goldilocks::two_adic_generator(3), 2);
  const DomainEvaluations e = evaluations_from_coefficients(pcs_.dft, coefficients, even, a);
  const DomainEvaluations o = evaluations_from_coefficients(pcs_.dft, coefficients, odd, b);
  const DomainEvaluations even_then_odd = e.with_successors(o, 0);
  const DomainEvaluations odd_then_even = o.with_successors(e, 1);
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(even_then_odd.row(r)[c], e.row(r)[c]);
      EXPECT_EQ(even_then_odd.row(4 + r)[c], o.row(r)[c]);
      EXPECT_EQ(odd_then_even.row(4 + r)[c], e.row((r + 1) % 4)[c]);
    }
  }
}

// Fewer points than coefficients would silently drop the high coefficients: refused.
TEST_F(EvaluationsOnDomain, CosetSmallerThanTheDegreeBoundOnAnotherShiftAborts) {
  const field::TwoAdicCoset target = field::TwoAdicCoset::create_or_abort(Goldilocks(5), 2);
  EXPECT_DEATH(evaluations_on_domain(pcs_, committed_, 1, target), "the target coset has fewer points than");
  EXPECT_DEATH(evaluations_on_domain(pcs_, committed_, 2, target), "index out of bounds");
}

}  // namespace
}  // namespace gq::fri
