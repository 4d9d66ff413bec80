#pragma once
// Fixtures of the PCS tests: the three layer configurations behind one traits type, and a
// builder that commits random polynomials of chosen heights, opens them and hands out the
// verifier's view of the claims.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "field/parallel_dft.h"
#include "field/row_major_matrix.h"
#include "field/two_adic_coset.h"
#include "fri/configurations.h"
#include "fri/two_adic_pcs.h"
#include "fri/verifier.h"
#include "field/log2.h"
#include "fri_test_support.h"

namespace gq::fri::test {

struct L0Layer {
  using Mmcs = L0Mmcs;
  using Challenger = L0Challenger;
  static constexpr const char* name = "L0";
  static TwoAdicPcs<Mmcs> pcs() { return l0_pcs(16384); }
  static Challenger challenger() { return Challenger(); }
};
// L0 for traces above 16384 rows: log blowup 2 and 30 queries.
struct L0LargeLayer {
  using Mmcs = L0Mmcs;
  using Challenger = L0Challenger;
  static constexpr const char* name = "L0 large";
  static TwoAdicPcs<Mmcs> pcs() { return l0_pcs(32768); }
  static Challenger challenger() { return Challenger(); }
};
struct L1Layer {
  using Mmcs = L1Mmcs;
  using Challenger = L1Challenger;
  static constexpr const char* name = "L1";
  static TwoAdicPcs<Mmcs> pcs() { return l1_pcs(); }
  static Challenger challenger() { return Challenger(); }
};
struct L2Layer {
  using Mmcs = L2Mmcs;
  using Challenger = L2Challenger;
  static constexpr const char* name = "L2";
  static TwoAdicPcs<Mmcs> pcs() { return l2_pcs(); }
  static Challenger challenger() { return Challenger::final_layer(); }
};

// Polynomials (one coefficient list per column) evaluated on `domain` in natural row order.
inline field::RowMajorMatrix<Goldilocks> evaluate_columns(const std::vector<std::vector<Goldilocks>>& columns,
                                                          const field::TwoAdicCoset& domain) {
  const std::size_t width = columns.size();
  std::vector<Goldilocks> values(domain.size() * width);
  const Goldilocks g = domain.subgroup_generator();
  Goldilocks x = domain.shift();
  for (std::size_t i = 0; i < domain.size(); ++i, x *= g)
    for (std::size_t c = 0; c < width; ++c) values[i * width + c] = naive_eval(columns[c], x);
  return field::RowMajorMatrix<Goldilocks>(values, width);
}

// One matrix to commit: trace log height, width, and the indices of its points in the pool.
struct MatrixSpec {
  std::size_t log_height;
  std::size_t width;
  std::vector<std::size_t> points;
};

// Commits, per batch, random polynomials of degree below their trace height (the batch marked
// as quotient chunks goes through `commit_quotient_ldes` with the chunks of a disjoint coset),
// and opens them at the pooled points.
template <class Layer>
struct OpeningFixture {
  using Mmcs = typename Layer::Mmcs;
  using Digest = DigestOf<Mmcs>;

  TwoAdicPcs<Mmcs> pcs = Layer::pcs();
  std::vector<BinomialExtension> pool;
  std::vector<std::vector<MatrixSpec>> specs;
  std::vector<std::vector<field::TwoAdicCoset>> domains;
  // batch, matrix, column -> coefficients
  std::vector<std::vector<std::vector<std::vector<Goldilocks>>>> polys;
  std::vector<std::pair<CapOf<Mmcs>, BaseTreeOf<Mmcs>>> commitments;
  // Per batch: the coefficients of its matrices when it was committed without its extensions.
  std::vector<std::vector<field::RowMajorMatrix<Goldilocks>>> coefficients;
  OpeningResult<Mmcs> result;

  // `streamed` batches (of one height each, Tip5 layers only) are committed as the prover
  // commits its traces without holding their extensions: `commit_traces_streamed` over the
  // values, which then turn into coefficients in place.
  OpeningFixture(Rng& rng, std::vector<std::vector<MatrixSpec>> batch_specs, std::size_t num_points,
                 std::size_t quotient_batch = SIZE_MAX, std::vector<std::size_t> streamed = {})
      : specs(std::move(batch_specs)) {
    coefficients.resize(specs.size());
    pool = rng.exts(num_points);
    for (std::size_t b = 0; b < specs.size(); ++b) {
      auto& batch_domains = domains.emplace_back();
      auto& batch_polys = polys.emplace_back();
      std::vector<field::RowMajorMatrix<Goldilocks>> ldes;
      if (b == quotient_batch) {
        // Chunks of the coset 7 * <w_(n * d)>: chunk i lives on 7 * w^i * <w_n>.
        const std::size_t log_n = specs[b].front().log_height;
        const field::TwoAdicCoset quotient =
            field::subgroup_domain_for_height(std::size_t{1} << log_n).disjoint_domain(log_n + 1);
        const std::vector<field::TwoAdicCoset> chunks = quotient.split_domains(specs[b].size());
        std::vector<field::RowMajorMatrix<Goldilocks>> values;
        for (std::size_t k = 0; k < specs[b].size(); ++k) {
          batch_domains.push_back(chunks[k]);
          batch_polys.push_back(random_columns(rng, specs[b][k]));
          values.push_back(evaluate_columns(batch_polys.back(), chunks[k]));
        }
        ldes = commit_quotient_ldes(pcs, chunks, std::move(values));
      } else if (std::find(streamed.begin(), streamed.end(), b) != streamed.end()) {
        if constexpr (hash::StreamingMerkleHasher<typename Mmcs::Hasher>) {
          std::vector<field::MatrixView<Goldilocks>> views;
          for (const MatrixSpec& spec : specs[b]) {
            const field::TwoAdicCoset domain = field::subgroup_domain_for_height(std::size_t{1} << spec.log_height);
            batch_domains.push_back(domain);
            batch_polys.push_back(random_columns(rng, spec));
            coefficients[b].push_back(evaluate_columns(batch_polys.back(), domain));
          }
          for (const auto& m : coefficients[b]) views.push_back(m.as_view());
          commitments.push_back(commit_traces_streamed(pcs, std::span<const field::MatrixView<Goldilocks>>(views)));
          for (auto& m : coefficients[b]) field::coset_idft_in_place(pcs.dft, m.as_view_mut(), Goldilocks::one());
          continue;
        } else {
          ADD_FAILURE() << "only the Tip5 layers commit without holding the extensions";
        }
      } else {
        std::vector<std::pair<field::TwoAdicCoset, field::RowMajorMatrix<Goldilocks>>> inputs;
        for (const MatrixSpec& spec : specs[b]) {
          const field::TwoAdicCoset domain = field::subgroup_domain_for_height(std::size_t{1} << spec.log_height);
          batch_domains.push_back(domain);
          batch_polys.push_back(random_columns(rng, spec));
          inputs.emplace_back(domain, evaluate_columns(batch_polys.back(), domain));
        }
        ldes = compute_commit_ldes(pcs, std::move(inputs));
      }
      commitments.push_back(commit_lde_matrices(pcs, std::move(ldes)));
    }
  }

  static std::vector<std::vector<Goldilocks>> random_columns(Rng& rng, const MatrixSpec& spec) {
    std::vector<std::vector<Goldilocks>> columns(spec.width);
    for (auto& c : columns) c = rng.elements(std::size_t{1} << spec.log_height);
    return columns;
  }

  std::vector<OpeningBatch<Mmcs>> opening_batches() const {
    std::vector<OpeningBatch<Mmcs>> out;
    for (std::size_t b = 0; b < specs.size(); ++b) {
      OpeningBatch<Mmcs> batch{&commitments[b].second, {}, {}};
      for (const auto& m : coefficients[b]) batch.coefficients.push_back(m.as_view());
      for (const MatrixSpec& spec : specs[b]) {
        auto& points = batch.points.emplace_back();
        for (std::size_t p : spec.points) points.push_back(pool[p]);
      }
      out.push_back(std::move(batch));
    }
    return out;
  }

  void prove() {
    auto challenger = Layer::challenger();
    const auto batches = opening_batches();
    result = open_and_prove_fri(pcs, std::span<const OpeningBatch<Mmcs>>(batches), challenger);
  }

  // The verifier's batches with the prover's opened values as claims.
  std::vector<VerifierBatch<Digest>> verifier_batches() const {
    std::vector<VerifierBatch<Digest>> out;
    for (std::size_t b = 0; b < specs.size(); ++b) {
      VerifierBatch<Digest> batch{commitments[b].first, {}};
      for (std::size_t k = 0; k < specs[b].size(); ++k) {
        MatrixClaims m{domains[b][k], {}};
        for (std::size_t j = 0; j < specs[b][k].points.size(); ++j)
          m.claims.push_back({pool[specs[b][k].points[j]], result.opened_values[b][k][j]});
        batch.matrices.push_back(std::move(m));
      }
      out.push_back(std::move(batch));
    }
    return out;
  }

  std::expected<void, FriError> verify(const std::vector<VerifierBatch<Digest>>& batches,
                                       const FriProof<Digest>& proof) const {
    auto challenger = Layer::challenger();
    return verify_pcs_opening(pcs, std::span<const VerifierBatch<Digest>>(batches), proof, challenger);
  }
  std::expected<void, FriError> verify() const { return verify(verifier_batches(), result.proof); }
};

}  // namespace gq::fri::test
