#include "bridge/l0_proof_shape.h"

#include <bit>
#include <utility>

#include "air/lookup_verification.h"
#include "fri/fri_parameters.h"
#include "stark/air_shape.h"
#include "stark/batch_stark_common_impl.h"

namespace gq::bridge {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using Proof = aipow_zk::CompositeBatchProof;

std::vector<BinomialExtension> zeros(std::size_t n) { return std::vector<BinomialExtension>(n, BinomialExtension::zero()); }

template <class T>
void zero_all(std::vector<T>& values) {
  for (T& v : values) v = T{};
}

void zero_cap(hash::MerkleCap<hash::Tip5Digest>& cap) {
  for (auto& d : cap.cap) d = hash::Tip5Digest{};
}

}  // namespace

Proof l0_proof_template(std::uint64_t trace_height, const aipow_zk::CompositeFullAir& air,
                        const aipow_zk::CompositeCommon& common) {
  const fri::FriSettings fri = fri::l0_fri_settings(trace_height);
  const std::size_t log_height = static_cast<std::size_t>(std::countr_zero(trace_height));
  const std::size_t log_lde = log_height + fri.log_blowup;
  const std::size_t cap_digests = std::size_t{1} << fri::l0_cap_height;
  const std::size_t path = log_lde - fri::l0_cap_height;
  const std::size_t chunks = std::size_t{1} << stark::infer_log_of_constraint_degree(0, air, common);
  const std::size_t permutation = air::permutation_opening_width(common.lookups.at(0).size());
  const std::size_t preprocessed = common.preprocessed_width(0);
  const hash::MerkleCap<hash::Tip5Digest> cap{std::vector<hash::Tip5Digest>(cap_digests)};

  Proof p;
  p.commitments.main_commitment = cap;
  if (permutation != 0) p.commitments.permutation_commitment = cap;
  p.commitments.quotient_commitment = cap;

  stark::InstanceOpenedValues& ov = p.opened_values.emplace_back();
  ov.trace_local = zeros(aipow_zk::composite_width);
  if (stark::main_reads_next(air)) ov.trace_next = zeros(aipow_zk::composite_width);
  if (preprocessed != 0) {
    ov.preprocessed_local = zeros(preprocessed);
    if (stark::preprocessed_reads_next(air)) ov.preprocessed_next = zeros(preprocessed);
  }
  ov.quotient_chunks.assign(chunks, zeros(BinomialExtension::DIMENSION));
  ov.permutation_local = zeros(permutation);
  ov.permutation_next = zeros(permutation);

  // Folding halves the codeword each round down to 2^(log_blowup + log_final_poly_len) values.
  const std::size_t rounds = log_lde - (fri.log_blowup + fri.log_final_poly_len);
  auto& f = p.opening_proof;
  f.commit_phase_commits.assign(rounds, cap);
  f.commit_pow_witnesses.assign(rounds, Goldilocks::zero());
  f.final_poly = zeros(std::size_t{1} << fri.log_final_poly_len);
  f.query_pow_witness = Goldilocks::zero();
  fri::QueryProof<hash::Tip5Digest> query;
  // The rounds of openings in the order the prover commits them: main, quotient, preprocessed,
  // permutation.
  const auto batch = [&](std::vector<std::size_t> widths) {
    hash::BatchOpening<hash::Tip5Digest> b;
    for (const std::size_t w : widths) b.opened_values.emplace_back(w);
    b.opening_proof.resize(path);
    query.input_proof.push_back(std::move(b));
  };
  batch({aipow_zk::composite_width});
  batch(std::vector<std::size_t>(chunks, BinomialExtension::DIMENSION));
  if (preprocessed != 0) batch({preprocessed});
  if (permutation != 0) batch({permutation});
  for (std::size_t r = 0; r < rounds; ++r) {
    fri::CommitPhaseOpening<hash::Tip5Digest>& o = query.commit_phase_openings.emplace_back();
    o.log_arity = 1;
    o.sibling_values = zeros(1);
    o.opening_proof.resize(path - 1 - r);
  }
  f.query_proofs.assign(fri.num_queries, query);

  p.global_lookup_sums.push_back(permutation != 0 ? std::optional(BinomialExtension::zero()) : std::nullopt);
  p.degree_bits.push_back(log_height);
  return p;
}

Proof proof_shape(const Proof& proof) {
  Proof p = proof;
  zero_cap(p.commitments.main_commitment);
  if (p.commitments.permutation_commitment) zero_cap(*p.commitments.permutation_commitment);
  zero_cap(p.commitments.quotient_commitment);
  if (p.commitments.random_commitment) zero_cap(*p.commitments.random_commitment);
  for (stark::InstanceOpenedValues& ov : p.opened_values) {
    zero_all(ov.trace_local);
    for (auto* part : {&ov.trace_next, &ov.preprocessed_local, &ov.preprocessed_next, &ov.random_values})
      if (*part) zero_all(**part);
    for (auto& chunk : ov.quotient_chunks) zero_all(chunk);
    zero_all(ov.permutation_local);
    zero_all(ov.permutation_next);
  }
  auto& f = p.opening_proof;
  for (auto& cap : f.commit_phase_commits) zero_cap(cap);
  zero_all(f.commit_pow_witnesses);
  zero_all(f.final_poly);
  f.query_pow_witness = Goldilocks::zero();
  for (auto& q : f.query_proofs) {
    for (auto& b : q.input_proof) {
      for (auto& row : b.opened_values) zero_all(row);
      zero_all(b.opening_proof);
    }
    for (auto& o : q.commit_phase_openings) {
      zero_all(o.sibling_values);
      zero_all(o.opening_proof);
    }
  }
  for (auto& sum : p.global_lookup_sums)
    if (sum) *sum = BinomialExtension::zero();
  return p;
}

}  // namespace gq::bridge
