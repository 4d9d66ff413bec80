#include "bridge/l0_proof_shape.h"

#include <bit>
#include <utility>

#include "air/lookup_verification.h"
#include "bridge/proof_template.h"
#include "fri/fri_parameters.h"
#include "platform/check.h"
#include "stark/air_shape.h"
#include "stark/batch_stark_common_impl.h"

namespace gq::bridge {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using Proof = aipow_zk::CompositeBatchProof;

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
  InstanceShape s;
  s.degree_bits = static_cast<std::size_t>(std::countr_zero(trace_height));
  s.width = aipow_zk::composite_width;
  s.reads_next = stark::main_reads_next(air);
  s.preprocessed_width = common.preprocessed_width(0);
  s.preprocessed_reads_next = s.preprocessed_width != 0 && stark::preprocessed_reads_next(air);
  s.quotient_chunks = std::size_t{1} << stark::infer_log_of_constraint_degree(0, air, common);
  s.permutation_width = air::permutation_opening_width(common.lookups.at(0).size());
  const std::vector<std::size_t> preprocessed_order =
      s.preprocessed_width != 0 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{};
  auto p = batch_proof_template(std::span(&s, 1), preprocessed_order, fri::l0_fri_settings(trace_height),
                                fri::l0_cap_height);
  GQ_CHECK(p.has_value(), "an L0 proof has a shape");
  return std::move(*p);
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
