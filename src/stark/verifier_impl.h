/*
 * Verifies a batch proof in ordered steps, each returning an error value that ends the run. Counts
 * and degrees are checked before the transcript is touched; the shapes, commitments and lookup
 * sums are then absorbed in a fixed order that yields the lookup challenges, alpha and zeta. The
 * opened values become claims for one FRI call, and only then are each instance's constraints
 * evaluated from them. One challenger is passed through the steps by reference, so adding,
 * dropping or reordering an observation changes every later challenge. VerifierBatchShape carries
 * the checked sizes that later steps index and shift by.
 */
#pragma once
// Template definitions of verifier.h.

#include <limits>
#include <utility>

#include "air/air.h"
#include "air/logup_constraints.h"
#include "air/lookup.h"
#include "air/lookup_verification.h"
#include "air/quotient_chunks.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "fri/periodic.h"
#include "fri/verifier.h"
#include "platform/check.h"
#include "platform/log.h"
#include "stark/batch_layout.h"
#include "stark/lookup_setup.h"
#include "stark/next_row_openings.h"
#include "stark/symbolic_run.h"
#include "stark/trace_domain.h"

namespace gq::stark {

// Tests C(zeta) / Z(zeta) = Q(zeta) for one instance, where C is the alpha-folded sum of the
// constraints, Z the vanishing polynomial of the trace domain and Q the recomposed quotient. It
// does no shape checks of its own and expects the spans to have the widths the AIR reads.
template <class Air>
std::expected<void, VerificationError> check_instance_constraints_at_zeta(
    const Air& air, std::span<const air::Lookup> lookups, const InstanceValuesAtZeta& v) {
  using Ext = field::BinomialExtension;
  // A log size above 32 would stop the process here; verify_batch has refused such degrees in
  // check_degrees.
  const field::TwoAdicCoset domain = trace_domain(v.degree_bits);
  const Ext z = domain.vanishing_poly_at_point(v.zeta);
  // An extension element is zero only when both coordinates are. Zeta is then a point of the trace
  // domain, where the inverse of the vanishing polynomial used below does not exist, so this test
  // must come before the selectors.
  if (z.c0.is_zero() && z.c1.is_zero()) return std::unexpected(VerificationError::OodPointInDomain{});
  const field::DomainSelectors<Ext> sel = domain.selectors_at_point(v.zeta);

  air::VerifierFolderInputs in;
  in.main_local = v.trace_local;
  in.main_next = v.trace_next;
  in.preprocessed_local = v.preprocessed_local;
  in.preprocessed_next = v.preprocessed_next;
  in.periodic_values = v.periodic_values;
  in.public_values = v.public_values;
  // The selectors are polynomials evaluated at zeta, not 0 or 1 flags: they stand in for the row
  // tests that a constraint makes on the trace.
  in.is_first_row = sel.is_first_row;
  in.is_last_row = sel.is_last_row;
  in.is_transition = sel.is_transition;
  in.alpha = v.alpha;
  in.permutation_local = v.permutation_local;
  in.permutation_next = v.permutation_next;
  in.permutation_challenges = v.challenges;
  in.permutation_values = v.global_sums;
  air::VerifierFolder folder(in);
  // The constraints must be asserted in the same order as in the prover, the AIR's own first and
  // then the lookups', because the position of each one fixes its power of alpha.
  air::eval_air_with_lookups(air, folder, lookups);

  // Multiplying by the inverse performs the division by Z(zeta). If every constraint holds on the
  // whole trace domain, the folded polynomial is divisible by Z and the result equals the
  // quotient.
  const Ext folded = folder.accumulator() * sel.inv_vanishing;
  if (folded != v.quotient) return std::unexpected(VerificationError::OodEvaluationMismatch{std::nullopt});
  return {};
}

namespace detail {

using BatchVerifyUnexpected = std::unexpected<BatchVerifyError>;

// What the verifier takes from the proof's degrees and the common data, before the transcript.
struct VerifierBatchShape {
  // Heights are numbers of rows, 2^degree_bits, not logarithms. Every vector in this struct has
  // one entry per instance, in the order of the AIRs.
  std::vector<std::uint64_t> heights;
  std::vector<std::size_t> preprocessed_widths, log_quotient_degrees, quotient_degrees;
};

// The largest log quotient degree whose degree, 2^log, a size_t holds.
inline constexpr std::size_t max_log_quotient_degree = std::numeric_limits<std::size_t>::digits - 1;

// Step 1: the instance counts agree, and nothing is randomized.
template <class Config>
std::expected<void, BatchVerifyError> check_batch_counts(
    std::size_t n, const typename Config::Proof& proof,
    std::span<const std::vector<field::Goldilocks>> public_values, const typename Config::Common& common) {
  using PSE = ProofShapeError;
  // Later steps index all of these lists by instance without further bounds checks, so each must
  // have exactly n entries. Preprocessed data may be missing as a whole, but when present it needs
  // an entry for every instance, including those without preprocessed columns.
  const bool counts_match = public_values.size() == n && proof.opened_values.size() == n &&
                            proof.degree_bits.size() == n && proof.global_lookup_sums.size() == n &&
                            common.lookups.size() == n &&
                            (!common.preprocessed.has_value() || common.preprocessed->instances.size() == n);
  if (!counts_match) return BatchVerifyUnexpected(PSE{PSE::InstanceCountMismatch{}});

  // The verification below has no step for blinding data, so a proof carrying a random commitment
  // or random opened values is refused instead of having them ignored.
  if (proof.commitments.random_commitment.has_value()) {
    return BatchVerifyUnexpected(VerificationError{VerificationError::RandomizationError{}});
  }
  for (const InstanceOpenedValues& ov : proof.opened_values) {
    if (ov.random_values.has_value())
      return BatchVerifyUnexpected(VerificationError{VerificationError::RandomizationError{}});
  }
  return {};
}

// Step 2: degrees, before anything touches the transcript. Every domain a proof can ask for must
// fit the two-adic subgroups of Goldilocks: the quotient domain and the committed extension of
// every trace are refused here, before any of them is built.
template <class Config, class Air>
std::expected<VerifierBatchShape, BatchVerifyError> check_degrees(const Config& config,
                                                                  std::span<const Air> airs,
                                                                  const typename Config::Proof& proof,
                                                                  const typename Config::Common& common) {
  using PSE = ProofShapeError;
  constexpr std::size_t max_bits = field::Goldilocks::TWO_ADICITY;
  const std::size_t n = airs.size();
  const std::size_t log_blowup = config.pcs.fri_params.log_blowup;
  VerifierBatchShape s;
  s.heights.resize(n);
  s.preprocessed_widths.resize(n);
  s.log_quotient_degrees.resize(n);
  s.quotient_degrees.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t db = proof.degree_bits[i];
    // Must come before the shift below: a shift by 64 or more is undefined, and degree_bits is
    // whatever the proof says. A value of 20 gives a height of 1048576.
    if (db > max_bits) return BatchVerifyUnexpected(PSE{PSE::DegreeBitsTooLarge{i, max_bits, db}});
    s.heights[i] = std::uint64_t{1} << db;
    s.preprocessed_widths[i] = common.preprocessed_width(i);
    // The log quotient degree is worked out from the AIR and the common data; the proof has no say
    // in it.
    const std::size_t lqd = infer_log_of_constraint_degree(i, airs[i], common);
    s.log_quotient_degrees[i] = lqd;
    // With this bound and the one on db, the sum below cannot wrap and the shift at the end of the
    // loop is defined.
    if (lqd > max_log_quotient_degree)
      return BatchVerifyUnexpected(PSE{PSE::QuotientDomainTooLarge{i, max_log_quotient_degree, lqd}});
    // The quotient domain has 2^(db + lqd) points: db = 30 with lqd = 2 gives 32 and passes, while
    // db = 31 gives 33 and is refused.
    if (db + lqd > max_bits)
      return BatchVerifyUnexpected(PSE{PSE::QuotientDomainTooLarge{i, max_bits, db + lqd}});
    // The committed extension of a trace has 2^(db + log_blowup) points. It shares the quotient
    // domain's error variant, so "got" may be either sum.
    if (db + log_blowup > max_bits)
      return BatchVerifyUnexpected(PSE{PSE::QuotientDomainTooLarge{i, max_bits, db + log_blowup}});
    s.quotient_degrees[i] = std::size_t{1} << lqd;
  }

  // Runs after the loop because it compares the lookups of the whole batch and needs every height
  // filled in.
  if (auto aligned = air::check_lookups_aligned(common.lookups, s.heights); !aligned) {
    return BatchVerifyUnexpected(BatchVerifyError(aligned.error()));
  }
  return s;
}

// Step 3: every instance's opened values have the shape its AIR asks for, and the batch's shape
// is on the transcript.
template <class Config, class Air>
std::expected<void, BatchVerifyError> check_and_observe_instance_shapes(
    typename Config::Challenger& challenger, std::span<const Air> airs, const typename Config::Proof& proof,
    std::span<const std::vector<field::Goldilocks>> public_values, const typename Config::Common& common,
    const VerifierBatchShape& s) {
  using Ext = field::BinomialExtension;
  using PSE = ProofShapeError;
  const std::size_t n = airs.size();
  // The number of instances goes in first, ahead of the per-instance shapes.
  challenger.observe_lifted_value(field::Goldilocks(n));
  for (std::size_t i = 0; i < n; ++i) {
    const Air& air = airs[i];
    const InstanceOpenedValues& ov = proof.opened_values[i];
    const std::size_t w = air.width();
    const std::size_t pw = s.preprocessed_widths[i];
    const std::size_t qd = s.quotient_degrees[i];
    // The AIR's count decides, and the values come from the caller, not from the proof.
    if (public_values[i].size() != air.num_public_values()) {
      return BatchVerifyUnexpected(
          PSE{PSE::PublicValuesLengthMismatch{air.num_public_values(), public_values[i].size()}});
    }
    if (ov.trace_local.size() != w)
      return BatchVerifyUnexpected(PSE{PSE::TraceLocalWidthMismatch{i, w, ov.trace_local.size()}});
    // Presence must match the AIR both ways: a next row that is read must be there at full width,
    // and one that is not read must be absent. opening_rounds uses the same predicate to decide
    // whether to claim it.
    if (main_reads_next(air)) {
      if (!ov.trace_next.has_value() || ov.trace_next->size() != w)
        return BatchVerifyUnexpected(PSE{PSE::TraceNextMismatch{i}});
    } else if (ov.trace_next.has_value()) {
      return BatchVerifyUnexpected(PSE{PSE::UnexpectedTraceNext{i}});
    }
    // There are 2^lqd chunks, for example 4 for a log quotient degree of 2. Recomposition pairs
    // them with the chunk domains by position.
    if (ov.quotient_chunks.size() != qd) {
      return BatchVerifyUnexpected(PSE{PSE::QuotientChunksCountMismatch{i, qd, ov.quotient_chunks.size()}});
    }
    for (const auto& chunk : ov.quotient_chunks) {
      // A chunk is a polynomial with extension-field values committed as base-field columns, so it
      // opens to one value per coordinate.
      if (chunk.size() != Ext::DIMENSION)
        return BatchVerifyUnexpected(PSE{PSE::QuotientChunkDimensionMismatch{i}});
    }
    // A list the prover does not write must be absent, not present and empty: nothing observes
    // an empty list, so accepting one would give the same proof a second encoding.
    if (pw == 0) {
      if (ov.preprocessed_local.has_value() || ov.preprocessed_next.has_value())
        return BatchVerifyUnexpected(PSE{PSE::UnexpectedPreprocessedValues{i}});
    } else {
      // When the AIR reads only the current preprocessed row, next_fits holds just for an absent
      // list; a present one is rejected whatever its length.
      const bool reads_next = preprocessed_reads_next(air);
      const bool local_fits = ov.preprocessed_local.has_value() && ov.preprocessed_local->size() == pw;
      const bool next_fits = reads_next
                                 ? ov.preprocessed_next.has_value() && ov.preprocessed_next->size() == pw
                                 : !ov.preprocessed_next.has_value();
      if (!local_fits || !next_fits) return BatchVerifyUnexpected(PSE{PSE::PreprocessedWidthMismatch{i}});
    }
    // Compares whether the instance has lookups with whether the proof gives it a global sum.
    if (auto ok = air::check_terminal_presence(i, !common.lookups[i].empty(),
                                               proof.global_lookup_sums[i].has_value());
        !ok) {
      return BatchVerifyUnexpected(BatchVerifyError(ok.error()));
    }
    // The first degree stands where the prover observes the extended degree: equal without blinding.
    challenger.observe_instance_shape(proof.degree_bits[i], proof.degree_bits[i], w, qd);
  }
  return {};
}

// Step 4: the trace commitments with the public values on the transcript.
template <class Config>
void observe_trace_commitments(typename Config::Challenger& challenger, const typename Config::Proof& proof,
                               std::span<const std::vector<field::Goldilocks>> public_values,
                               const typename Config::Common& common, const VerifierBatchShape& s) {
  // Everything absorbed here comes before the lookup challenges are drawn, so they depend on the
  // main trace, the public values and the preprocessed columns.
  challenger.observe_commitment_and_public_values(proof.commitments.main_commitment, public_values);
  // The widths cover every instance, with 0 for one that has no preprocessed columns. A batch
  // without preprocessed data passes a null commitment, but its widths are still observed.
  const std::vector<std::uint64_t> widths(s.preprocessed_widths.begin(), s.preprocessed_widths.end());
  challenger.observe_lifted_slice_and_cap(widths,
                                          common.preprocessed ? &common.preprocessed->commitment : nullptr);
}

// Challenges are indexed by instance, while the one alpha folds the constraints of the whole
// batch.
struct LookupRound {
  std::vector<std::vector<field::BinomialExtension>> challenges;
  field::BinomialExtension alpha;
};

// Step 5: the lookup challenges, the permutation commitment with the terminals, and alpha.
template <class Config>
std::expected<LookupRound, BatchVerifyError> observe_lookup_round(typename Config::Challenger& challenger,
                                                                  const typename Config::Proof& proof,
                                                                  const typename Config::Common& common) {
  const bool has_lookups = any_lookups(common.lookups);
  // Settles whether a permutation commitment belongs in the proof before the pointer below is
  // formed from it.
  if (auto ok = air::check_permutation_commitment(has_lookups,
                                                  proof.commitments.permutation_commitment.has_value());
      !ok) {
    return BatchVerifyUnexpected(BatchVerifyError(ok.error()));
  }
  LookupRound r;
  // Drawn before the permutation commitment is observed, because the permutation columns are built
  // from these challenges. Alpha is drawn afterwards, so it depends on both the commitment and the
  // global sums.
  r.challenges = sample_lookup_challenges(challenger, common.lookups);
  const auto& perm_commitment = proof.commitments.permutation_commitment;
  r.alpha = challenger.observe_lookup_commitment_and_sample(perm_commitment ? &*perm_commitment : nullptr,
                                                            proof.global_lookup_sums);
  return r;
}

// The rounds follow the layout's order. The chunk domains are filled while the quotient round is
// built and kept for recomposing each quotient after the openings are verified.
template <class Config>
struct OpeningRounds {
  std::vector<fri::VerifierBatch<fri::DigestOf<typename Config::Mmcs>>> rounds;
  // Per instance, the domains of its quotient chunks.
  std::vector<std::vector<field::TwoAdicCoset>> chunk_domains;
};

// Step 7: the claims of every opening batch at zeta (and zeta_next where the rows after are
// read), in the layout's order.
template <class Config, class Air>
std::expected<OpeningRounds<Config>, BatchVerifyError> opening_rounds(
    const BatchLayout& layout, field::BinomialExtension zeta, std::span<const Air> airs,
    const typename Config::Proof& proof, const typename Config::Common& common, const VerifierBatchShape& s) {
  using Ext = field::BinomialExtension;
  using PSE = ProofShapeError;
  using Round = fri::VerifierBatch<fri::DigestOf<typename Config::Mmcs>>;
  const std::size_t n = airs.size();
  std::vector<Ext> zeta_next(n);
  // The point after zeta is zeta times the generator of the instance's own trace domain, so
  // instances of heights 8 and 16 have different next points although zeta is shared.
  for (std::size_t i = 0; i < n; ++i) zeta_next[i] = trace_domain(proof.degree_bits[i]).next_point(zeta);

  OpeningRounds<Config> out;
  out.chunk_domains.resize(n);
  // The order of the rounds, and of the matrices within each, must be the one the prover opened
  // them in, since the FRI verifier matches claims by position.
  for (const CommittedBatch kind : layout) {
    switch (kind) {
      case CommittedBatch::Main: {
        Round round{proof.commitments.main_commitment, {}};
        for (std::size_t i = 0; i < n; ++i) {
          const InstanceOpenedValues& ov = proof.opened_values[i];
          fri::MatrixClaims m{trace_domain(proof.degree_bits[i]), {{zeta, ov.trace_local}}};
          if (main_reads_next(airs[i])) {
            // The shape step has already returned an error for this case, so a failure here would
            // be a broken invariant and not a malformed proof.
            GQ_CHECK(ov.trace_next.has_value(), "checked in shape validation");
            m.claims.push_back(fri::PointClaim{zeta_next[i], *ov.trace_next});
          }
          round.matrices.push_back(std::move(m));
        }
        out.rounds.push_back(std::move(round));
        break;
      }
      case CommittedBatch::Quotient: {
        Round round{proof.commitments.quotient_commitment, {}};
        for (std::size_t i = 0; i < n; ++i) {
          // The degree checks keep this domain within the two-adic subgroups.
          out.chunk_domains[i] = quotient_domain(proof.degree_bits[i] + s.log_quotient_degrees[i])
                                     .split_domains(s.quotient_degrees[i]);
          // Recomposition takes the domains and the chunks as parallel lists, so their lengths
          // must agree.
          if (out.chunk_domains[i].size() != proof.opened_values[i].quotient_chunks.size()) {
            return BatchVerifyUnexpected(PSE{PSE::QuotientDomainsCountMismatch{i}});
          }
          for (const auto& chunk : proof.opened_values[i].quotient_chunks) {
            // Each chunk is a matrix of its own, opened at zeta only. Chunks are appended instance
            // by instance, so instance 1's first chunk follows instance 0's last.
            round.matrices.push_back(fri::MatrixClaims{trace_domain(proof.degree_bits[i]), {{zeta, chunk}}});
          }
        }
        out.rounds.push_back(std::move(round));
        break;
      }
      case CommittedBatch::Preprocessed: {
        Round round{common.preprocessed->commitment, {}};
        const auto& matrix_to_instance = common.preprocessed->matrix_to_instance;
        // Here k is the matrix's position in the preprocessed commitment, which need not equal the
        // instance index. With matrix_to_instance = {0, 2}, matrix 1 belongs to instance 2 and is
        // claimed with that instance's values.
        for (std::size_t k = 0; k < matrix_to_instance.size(); ++k) {
          const std::size_t inst = matrix_to_instance[k];
          // This index comes from the common data, not the proof, so a bad one stops the process
          // instead of rejecting the proof.
          GQ_CHECK(inst < n, "preprocessed matrix of an instance beyond the batch");
          const InstanceOpenedValues& ov = proof.opened_values[inst];
          if (s.preprocessed_widths[inst] == 0)
            return BatchVerifyUnexpected(PSE{PSE::PreprocessedMetadataMismatch{inst}});
          if (!ov.preprocessed_local.has_value())
            return BatchVerifyUnexpected(PSE{PSE::MissingPreprocessedValues{inst}});
          const PreprocessedInstanceMeta* meta = common.preprocessed_meta(inst);
          // The two maps must agree: the instance's metadata has to point back to matrix k. The
          // preprocessed columns also have a fixed height, so the proof's degree for this instance
          // must be the one they were committed with.
          if (meta == nullptr || meta->matrix_index != k || meta->degree_bits != proof.degree_bits[inst]) {
            return BatchVerifyUnexpected(PSE{PSE::PreprocessedMetadataMismatch{inst}});
          }
          fri::MatrixClaims m{trace_domain(proof.degree_bits[inst]), {{zeta, *ov.preprocessed_local}}};
          if (preprocessed_reads_next(airs[inst])) {
            if (!ov.preprocessed_next.has_value())
              return BatchVerifyUnexpected(PSE{PSE::MissingPreprocessedValues{inst}});
            m.claims.push_back(fri::PointClaim{zeta_next[inst], *ov.preprocessed_next});
          }
          round.matrices.push_back(std::move(m));
        }
        out.rounds.push_back(std::move(round));
        break;
      }
      case CommittedBatch::Permutation: {
        // The dereference relies on verify_batch having built the layout from the presence of this
        // very commitment.
        Round round{*proof.commitments.permutation_commitment, {}};
        for (std::size_t i = 0; i < n; ++i) {
          const InstanceOpenedValues& ov = proof.opened_values[i];
          if (auto ok =
                  air::check_permutation_lengths(i, ov.permutation_local.size(), ov.permutation_next.size());
              !ok) {
            return BatchVerifyUnexpected(BatchVerifyError(ok.error()));
          }
          // An instance without permutation values adds no matrix, so positions in this round
          // count only the instances that have some.
          if (ov.permutation_local.empty()) continue;
          round.matrices.push_back(
              fri::MatrixClaims{trace_domain(proof.degree_bits[i]),
                                {{zeta, ov.permutation_local}, {zeta_next[i], ov.permutation_next}}});
        }
        out.rounds.push_back(std::move(round));
        break;
      }
    }
  }
  return out;
}

// Step 9: instance i's constraints at zeta against its recomposed quotient.
template <class Config, class Air>
std::expected<void, BatchVerifyError> check_instance_at_zeta(
    std::size_t i, const Air& air, const typename Config::Proof& proof,
    std::span<const field::Goldilocks> public_values, const typename Config::Common& common,
    const VerifierBatchShape& s, const LookupRound& lookup, std::span<const field::TwoAdicCoset> chunk_domains,
    field::BinomialExtension zeta) {
  using Ext = field::BinomialExtension;
  GQ_SPAN(Info, "qn_batch_stark::verifier", "verify constraints");
  const InstanceOpenedValues& ov = proof.opened_values[i];
  const Ext quotient =
      air::recompose_quotient_from_chunks(chunk_domains, std::span(ov.quotient_chunks), zeta);
  // Counted in opened values, two per extension column, because each column is committed as its
  // two base-field coordinates.
  const std::size_t expected_width = air::permutation_opening_width(common.lookups[i].size());
  // Must pass before the loop below, which reads both lists up to the expected width without
  // checking bounds.
  if (auto ok = air::check_permutation_widths(i, common.lookups[i].size(), ov.permutation_local.size(),
                                              ov.permutation_next.size());
      !ok) {
    return BatchVerifyUnexpected(BatchVerifyError(ok.error()));
  }
  std::vector<Ext> perm_local(expected_width / 2), perm_next(expected_width / 2);
  for (std::size_t k = 0; k < perm_local.size(); ++k) {
    // Rebuilds a column's value as a + b * X, so the openings {a0, b0, a1, b1} become two values.
    // Opened at an extension point, a and b are themselves extension elements, which is why this
    // takes a multiplication and not just filling in two coordinates.
    perm_local[k] = ov.permutation_local[2 * k] + ov.permutation_local[2 * k + 1] * Ext::x();
    perm_next[k] = ov.permutation_next[2 * k] + ov.permutation_next[2 * k + 1] * Ext::x();
  }
  const std::size_t w = air.width();
  // These vectors only back the spans below, so they are declared outside the branches to live
  // until the constraints are checked.
  std::vector<Ext> zeros_main, zeros_prep;
  std::span<const Ext> trace_next;
  if (ov.trace_next) {
    trace_next = *ov.trace_next;
  } else {
    // The AIR declared that it does not read the next row, so the proof has none. The folder still
    // receives a row of full width, filled with zeros.
    zeros_main.assign(w, Ext::zero());
    trace_next = zeros_main;
  }
  std::span<const Ext> prep_next;
  if (ov.preprocessed_next) {
    prep_next = *ov.preprocessed_next;
  } else {
    zeros_prep.assign(s.preprocessed_widths[i], Ext::zero());
    prep_next = zeros_prep;
  }
  std::vector<Ext> sums;
  // The list stays empty for an instance without a global sum, and otherwise holds exactly one
  // value.
  if (proof.global_lookup_sums[i]) sums.push_back(*proof.global_lookup_sums[i]);

  const std::vector<std::vector<field::Goldilocks>> periodic = air.periodic_columns();
  for (const auto& col : periodic) {
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused. Zero would pass that test, so the empty column is caught separately.
    if (col.empty() || (col.size() & (col.size() - 1)) != 0) {
      return BatchVerifyUnexpected(VerificationError{
          VerificationError::PeriodicColumn{PeriodicColumnLengthError::LengthNotPowerOfTwo{col.size()}}});
    }
    // Both lengths are powers of two, so a column no longer than the trace divides its height and
    // repeats a whole number of times: 8 entries over 32 rows repeat 4 times.
    if (col.size() > s.heights[i]) {
      return BatchVerifyUnexpected(VerificationError{VerificationError::PeriodicColumn{
          PeriodicColumnLengthError::LengthTooLarge{s.heights[i], col.size()}}});
    }
  }
  std::vector<Ext> periodic_values;
  for (const auto& col : periodic) {
    // Runs only after every column has passed both length checks. It gives the column's value at
    // zeta, computed from the AIR's own data, so the proof carries no opening for it.
    periodic_values.push_back(fri::periodic_column_at_point(trace_domain(proof.degree_bits[i]), col, zeta));
  }

  // The struct mostly holds spans into the proof and into the local vectors above, so it must not
  // outlive this call.
  InstanceValuesAtZeta values;
  values.trace_local = ov.trace_local;
  values.trace_next = trace_next;
  // Without preprocessed columns the span stays empty, matching the zero-width next row built
  // above.
  if (ov.preprocessed_local) values.preprocessed_local = *ov.preprocessed_local;
  values.preprocessed_next = prep_next;
  values.permutation_local = perm_local;
  values.permutation_next = perm_next;
  values.challenges = lookup.challenges[i];
  values.global_sums = sums;
  values.periodic_values = periodic_values;
  values.public_values = public_values;
  values.degree_bits = proof.degree_bits[i];
  values.zeta = zeta;
  values.alpha = lookup.alpha;
  values.quotient = quotient;
  if (auto ok = check_instance_constraints_at_zeta(air, common.lookups[i], values); !ok) {
    VerificationError e = std::move(ok.error());
    // The callee does not know which instance it was given, so the index is added here. Other
    // errors, such as a zeta inside the trace domain, pass through unchanged.
    if (auto* m = std::get_if<VerificationError::OodEvaluationMismatch>(&e.value)) m->index = i;
    return BatchVerifyUnexpected(BatchVerifyError(std::move(e)));
  }
  return {};
}

}  // namespace detail

// Runs the steps in order and returns the first error. The order is part of the protocol: checks
// guard the indexing and shifts that follow them, and each challenge depends on everything
// observed before it.
template <class Config, class Air>
std::expected<void, BatchVerifyError> verify_batch(
    const Config& config, std::span<const Air> airs, const typename Config::Proof& proof,
    std::span<const std::vector<field::Goldilocks>> public_values, const typename Config::Common& common) {
  using Unexpected = std::unexpected<BatchVerifyError>;
  GQ_SPAN(Info, "qn_batch_stark::verifier", "verify_batch");
  // Working on a copy leaves the configuration untouched, so each verification starts from the
  // same transcript state.
  typename Config::Challenger challenger = config.challenger;
  const std::size_t n = airs.size();

  if (auto ok = detail::check_batch_counts<Config>(n, proof, public_values, common); !ok)
    return Unexpected(ok.error());
  const auto shape = detail::check_degrees(config, airs, proof, common);
  if (!shape) return Unexpected(shape.error());
  if (auto ok = detail::check_and_observe_instance_shapes<Config>(challenger, airs, proof, public_values,
                                                                  common, *shape);
      !ok) {
    return Unexpected(ok.error());
  }
  detail::observe_trace_commitments<Config>(challenger, proof, public_values, common, *shape);
  const auto lookup = detail::observe_lookup_round<Config>(challenger, proof, common);
  if (!lookup) return Unexpected(lookup.error());

  // Step 6: the quotient commitment, then zeta.
  challenger.observe_cap_ref(proof.commitments.quotient_commitment);
  // Drawn after the quotient commitment is observed, so the evaluation point depends on the
  // quotient it will test.
  const field::BinomialExtension zeta = challenger.sample_ext_element();

  // The permutation round exists exactly when its commitment does; observe_lookup_round has
  // already compared that with the lookups.
  const BatchLayout layout(common.preprocessed.has_value(),
                           proof.commitments.permutation_commitment.has_value());
  const auto openings = detail::opening_rounds<Config>(layout, zeta, airs, proof, common, *shape);
  if (!openings) return Unexpected(openings.error());

  // Step 8: the openings and FRI.
  if (auto opened =
          fri::verify_pcs_opening(config.pcs, std::span(openings->rounds), proof.opening_proof, challenger);
      !opened) {
    // The FRI error is kept as the payload, so its own message appears inside the rendered line.
    return Unexpected(
        VerificationError{VerificationError::InvalidOpeningArgument{std::move(opened.error())}});
  }

  // Comes after the openings because only then are the opened values tied to the commitments;
  // until that point they are just numbers in the proof. The lowest failing instance decides the
  // error.
  for (std::size_t i = 0; i < n; ++i) {
    if (auto ok = detail::check_instance_at_zeta<Config>(i, airs[i], proof, public_values[i], common, *shape,
                                                         *lookup, openings->chunk_domains[i], zeta);
        !ok) {
      return Unexpected(std::move(ok.error()));
    }
  }

  // The per-instance checks used each sum only within its own instance. This last test looks
  // across the batch, where an instance may send what another receives, so a single sum need not
  // be zero.
  if (auto sums = air::check_global_lookup_sums(proof.global_lookup_sums); !sums) {
    return Unexpected(BatchVerifyError(sums.error()));
  }
  return {};
}

}  // namespace gq::stark
