/*
 * Turns a batch proof into circuit inputs in two passes that must stay in step.
 * `allocate_proof_targets` walks the proof and reserves one public or private input per value, and
 * `flatten_proof_values` later walks a proof of the same shape and lists the values themselves.
 * Inputs are matched to values by position alone, so a step added, moved or made conditional in
 * one walk needs the same change in the other. Merkle siblings bypass both walks and come from
 * `merkle_sibling_private_data`. The remaining functions convert openings, digests and the step to
 * the next row into the forms a verifier circuit uses.
 */
#include "recursion/public_inputs.h"

#include <fmt/format.h>

#include "platform/check.h"
#include "recursion/circuit_constants.h"
#include "stark/batch_stark_configs.h"

namespace gq::recursion {

// Both layer configurations must share one proof type and one common-data type, since the
// functions below are written once for the two. A change to either configuration stops the build
// here.
static_assert(std::is_same_v<Tip5BatchProof, stark::Tip5CompositeConfig::Proof>);
static_assert(std::is_same_v<Tip5BatchProof, stark::Tip5TablesConfig::Proof>);
static_assert(std::is_same_v<Tip5BatchCommon, stark::Tip5CompositeConfig::Common>);
static_assert(std::is_same_v<Tip5BatchCommon, stark::Tip5TablesConfig::Common>);

namespace {

// Reads only the number of digests in the cap, so a template proof with other commitment values
// gives the same targets.
CapTarget alloc_public_cap(CircuitBuilder& builder, const Tip5Cap& cap) {
  return builder.alloc_public_input_digests(cap.size());
}

// Unlike `alloc_public_cap`, this reads the digest values and builds them into the circuit, so
// another commitment gives another circuit. It takes no input, and `flatten_proof_values` must
// then push nothing for this cap.
CapTarget constant_cap(CircuitBuilder& builder, const Tip5Cap& cap) {
  CapTarget out;
  for (const hash::Tip5Digest& d : cap.cap) {
    DigestTarget digest;
    for (const field::Goldilocks& limb : d) digest.push_back(builder.add_const(ExtField(limb)));
    out.push_back(std::move(digest));
  }
  return out;
}

template <class T>
std::vector<ExprId> alloc_private_like(CircuitBuilder& builder, const std::vector<T>& values) {
  return builder.alloc_private_inputs(values.size());
}

// Keeps absent apart from present but empty: an absent list stays `nullopt`, while a present list
// of length 0 gives an empty vector. Neither uses up an input.
template <class T>
std::optional<std::vector<ExprId>> alloc_private_optional(CircuitBuilder& builder,
                                                          const std::optional<std::vector<T>>& values) {
  if (!values.has_value()) return std::nullopt;
  return builder.alloc_private_inputs(values->size());
}

// Appends five values per digest, so a cap of 4 digests adds 20, the count that `alloc_public_cap`
// reserves for the same cap.
void push_cap(std::vector<ExtField>& out, const Tip5Cap& cap) {
  for (const hash::Tip5Digest& d : cap.cap)
    for (const field::Goldilocks& limb : d) out.emplace_back(limb);
}

// An extension value fills a single slot here. Only the FRI sibling values are split into two
// coefficients.
void push_ext(std::vector<ExtField>& out, std::span<const field::BinomialExtension> values) {
  out.insert(out.end(), values.begin(), values.end());
}

}  // namespace

// The order of the statements is the input format. It differs from the field order of the target
// structs in places, so follow this body when changing `flatten_proof_values`.
BatchVerifierTargets allocate_proof_targets(CircuitBuilder& builder, const Tip5BatchProof& proof,
                                            const Tip5BatchCommon& common,
                                            std::span<const std::size_t> public_value_counts,
                                            PreprocessedBinding binding) {
  GQ_CHECK(public_value_counts.size() == proof.opened_values.size(),
           "public input count must match number of instances");
  BatchVerifierTargets t;
  for (const std::size_t count : public_value_counts) t.public_values.push_back(builder.alloc_public_inputs(count));

  BatchStarkProofTargets& p = t.proof;
  p.commitments.main_trace = alloc_public_cap(builder, proof.commitments.main_commitment);
  // The permutation cap comes before the quotient cap, although `CommitmentTargets` declares them
  // the other way round. An absent commitment takes no input, so the inputs after it move up.
  if (proof.commitments.permutation_commitment)
    p.commitments.permutation = alloc_public_cap(builder, *proof.commitments.permutation_commitment);
  p.commitments.quotient_chunks = alloc_public_cap(builder, proof.commitments.quotient_commitment);
  if (proof.commitments.random_commitment)
    p.commitments.random = alloc_public_cap(builder, *proof.commitments.random_commitment);

  for (const stark::InstanceOpenedValues& ov : proof.opened_values) {
    InstanceOpenedValuesTargets o;
    o.trace_local = alloc_private_like(builder, ov.trace_local);
    // A missing next row becomes an empty vector, not an optional, and reserves nothing.
    if (ov.trace_next) o.trace_next = alloc_private_like(builder, *ov.trace_next);
    // The preprocessed rows are allocated before the quotient chunks, the reverse of their
    // declaration order in `InstanceOpenedValuesTargets`.
    o.preprocessed_local = alloc_private_optional(builder, ov.preprocessed_local);
    o.preprocessed_next = alloc_private_optional(builder, ov.preprocessed_next);
    for (const auto& chunk : ov.quotient_chunks) o.quotient_chunks.push_back(alloc_private_like(builder, chunk));
    o.random = alloc_private_optional(builder, ov.random_values);
    o.permutation_local = alloc_private_like(builder, ov.permutation_local);
    o.permutation_next = alloc_private_like(builder, ov.permutation_next);
    p.opened_values.push_back(std::move(o));
  }

  const Tip5FriProof& fri = proof.opening_proof;
  FriProofTargets& f = p.fri_proof;
  for (const Tip5Cap& cap : fri.commit_phase_commits) f.commit_phase_commits.push_back(alloc_public_cap(builder, cap));
  f.commit_pow_witnesses = builder.alloc_public_inputs(fri.commit_pow_witnesses.size());
  for (const auto& query : fri.query_proofs) {
    QueryProofTargets q;
    for (const auto& batch : query.input_proof) {
      BatchOpeningTargets b;
      // Opened rows hold base field values, so each value takes one input.
      for (const auto& row : batch.opened_values) b.opened_values.push_back(builder.alloc_private_inputs(row.size()));
      q.input_proof.push_back(std::move(b));
    }
    for (const auto& opening : query.commit_phase_openings) {
      CommitPhaseOpeningTargets c;
      // Sibling values are extension elements entered as separate coefficients: 3 siblings take 6
      // inputs, in the order c0, c1, c0, c1, c0, c1.
      c.sibling_values = builder.alloc_private_inputs(2 * opening.sibling_values.size());
      c.log_arity = opening.log_arity;
      q.commit_phase_openings.push_back(std::move(c));
    }
    f.query_proofs.push_back(std::move(q));
  }
  f.final_poly = builder.alloc_public_inputs(fri.final_poly.size());
  // The guard keeps `front()` off an empty list. The arities are taken from the first query alone;
  // the later queries are not compared with it here.
  if (!fri.query_proofs.empty()) {
    for (const auto& opening : fri.query_proofs.front().commit_phase_openings) f.log_arities.push_back(opening.log_arity);
  }
  f.query_pow_witness = builder.alloc_public_inputs(1).front();

  for (const auto& sum : proof.global_lookup_sums) {
    // An absent sum keeps its place in `lookup_terminals` as `nullopt` but takes no public input.
    // With sums present, absent, present, the list has 3 entries and 2 inputs are allocated.
    p.lookup_terminals.push_back(sum ? std::optional<ExprId>(builder.alloc_public_inputs(1).front()) : std::nullopt);
  }
  p.degree_bits = proof.degree_bits;

  t.common.lookups = common.lookups;
  if (common.preprocessed) {
    PreprocessedTargets pre;
    // Placing this cap last means that the choice of binding leaves the positions of all public
    // inputs allocated above unchanged.
    pre.commitment = binding == PreprocessedBinding::PublicInputs
                         ? alloc_public_cap(builder, common.preprocessed->commitment)
                         : constant_cap(builder, common.preprocessed->commitment);
    pre.instances = common.preprocessed->instances;
    pre.matrix_to_instance = common.preprocessed->matrix_to_instance;
    t.common.preprocessed = std::move(pre);
  }
  return t;
}

// Checks nothing against the circuit: shape, common data and binding must be those given to the
// allocation, and each instance must have as many public values as its count there. Values for
// inputs that the caller allocated earlier are not included and have to be put in front.
FlattenedProofValues flatten_proof_values(std::span<const std::vector<field::Goldilocks>> public_values,
                                          const Tip5BatchProof& proof, const Tip5BatchCommon& common,
                                          PreprocessedBinding binding) {
  FlattenedProofValues out;
  std::vector<ExtField>& pub = out.public_values;
  std::vector<ExtField>& prv = out.private_values;
  for (const auto& instance : public_values)
    for (const field::Goldilocks& v : instance) pub.emplace_back(v);
  push_cap(pub, proof.commitments.main_commitment);
  if (proof.commitments.permutation_commitment) push_cap(pub, *proof.commitments.permutation_commitment);
  push_cap(pub, proof.commitments.quotient_commitment);
  if (proof.commitments.random_commitment) push_cap(pub, *proof.commitments.random_commitment);

  // Mirrors the per-instance allocation step by step. Each absent optional is skipped in both
  // places, which keeps the later private values aligned.
  for (const stark::InstanceOpenedValues& ov : proof.opened_values) {
    push_ext(prv, ov.trace_local);
    if (ov.trace_next) push_ext(prv, *ov.trace_next);
    if (ov.preprocessed_local) push_ext(prv, *ov.preprocessed_local);
    if (ov.preprocessed_next) push_ext(prv, *ov.preprocessed_next);
    for (const auto& chunk : ov.quotient_chunks) push_ext(prv, chunk);
    if (ov.random_values) push_ext(prv, *ov.random_values);
    push_ext(prv, ov.permutation_local);
    push_ext(prv, ov.permutation_next);
  }

  const Tip5FriProof& fri = proof.opening_proof;
  for (const Tip5Cap& cap : fri.commit_phase_commits) push_cap(pub, cap);
  for (const field::Goldilocks& w : fri.commit_pow_witnesses) pub.emplace_back(w);
  for (const auto& query : fri.query_proofs) {
    for (const auto& batch : query.input_proof)
      for (const auto& row : batch.opened_values)
        for (const field::Goldilocks& v : row) prv.emplace_back(v);
    for (const auto& opening : query.commit_phase_openings) {
      // c0 goes before c1, because the targets in `sibling_values` are read as the coefficient of
      // 1, then of X.
      for (const field::BinomialExtension& s : opening.sibling_values) {
        prv.emplace_back(s.c0);
        prv.emplace_back(s.c1);
      }
    }
  }
  // The public values resume here. The query loop above adds private values only, so the final
  // polynomial directly follows the commit-phase witnesses in the public list.
  push_ext(pub, fri.final_poly);
  pub.emplace_back(fri.query_pow_witness);
  for (const auto& sum : proof.global_lookup_sums)
    if (sum) pub.push_back(*sum);
  // The same condition as in the allocation: under `Constants` the cap is part of the circuit, and
  // pushing it would leave five surplus public values per digest.
  if (common.preprocessed && binding == PreprocessedBinding::PublicInputs) push_cap(pub, common.preprocessed->commitment);
  return out;
}

// Yields one inner vector per sibling digest, hence one per path operation. With 2 queries, each
// having 3 input paths of length 10 and commit-phase paths of lengths 8 and 6, the result has 2 *
// (30 + 14) = 88 vectors of 5 values.
std::vector<std::vector<ExtField>> merkle_sibling_private_data(const Tip5BatchProof& proof) {
  std::vector<std::vector<ExtField>> out;
  auto push_digests = [&](std::span<const hash::Tip5Digest> digests) {
    for (const hash::Tip5Digest& d : digests) {
      std::vector<ExtField>& data = out.emplace_back();
      for (const field::Goldilocks& limb : d) data.emplace_back(limb);
    }
  };
  for (const auto& query : proof.opening_proof.query_proofs) {
    for (const auto& batch : query.input_proof) push_digests(batch.opening_proof);
    for (const auto& opening : query.commit_phase_openings) push_digests(opening.opening_proof);
  }
  return out;
}

// An `aux_width` of 3 needs 6 targets and gives 3 columns. The length is tested before anything is
// added to the builder, and a mismatch is returned as an error, not an abort.
std::expected<std::vector<ExprId>, RecursionVerificationError> unflatten_permutation_openings(
    CircuitBuilder& builder, std::size_t aux_width, std::span<const ExprId> flattened) {
  constexpr std::size_t dimension = field::BinomialExtension::DIMENSION;
  if (flattened.size() != aux_width * dimension) {
    return std::unexpected(RecursionVerificationError::shape(
        fmt::format("flattened permutation opening length ({}) must equal aux_width ({}) * DIMENSION ({}) = {}",
                    flattened.size(), aux_width, dimension, aux_width * dimension)));
  }
  return limbs_to_extension_circuit(builder, flattened, dimension);
}

// The shift cancels, so the factor depends on `log_size` alone. The generator has order
// 2^log_size: size 1 gives the factor 1, size 2 gives -1.
ExtField domain_next_point_factor(field::Goldilocks shift, std::size_t log_size) {
  GQ_CHECK(log_size <= field::Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  const field::Goldilocks g = field::Goldilocks::two_adic_generator(log_size);
  return ExtField((shift * g) * shift.inverse());
}

// `limbs_per_value` is only checked and does not change the output, which has five values per
// digest. With a width of 5, the arguments 0, 1 and 5 abort, while 2 passes because 5 % 2 = 1.
std::vector<ExtField> digests_to_circuit_values(std::span<const hash::Tip5Digest> digests,
                                                std::size_t limbs_per_value) {
  GQ_CHECK(limbs_per_value != 0 && hash::tip5_digest_limbs % limbs_per_value != 0,
           "coefficients match extension degree");
  std::vector<ExtField> out;
  for (const hash::Tip5Digest& d : digests)
    for (const field::Goldilocks& limb : d) out.emplace_back(limb);
  return out;
}

}  // namespace gq::recursion
