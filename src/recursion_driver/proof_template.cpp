/*
 * Lays out a batch proof filled with zeros from a list of instance shapes, and reduces a real
 * proof to the same form so that the two can be compared. The template first gathers the matrices
 * of each opening batch with their log heights, then sizes the commitments and opened values, then
 * plans the FRI folding rounds, and last builds one query and copies it. The order of batches,
 * matrices and rounds is part of the shape, so a change in any loop's order changes the result.
 */
#include "recursion_driver/proof_template.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "field/binomial_extension.h"

namespace gq::recursion_driver {
namespace {

using field::BinomialExtension;
using field::Goldilocks;
using Cap = hash::MerkleCap<hash::Tip5Digest>;
using Opening = hash::BatchOpening<hash::Tip5Digest>;

std::vector<BinomialExtension> zeros(std::size_t n) {
  return std::vector<BinomialExtension>(n, BinomialExtension::zero());
}

// A tree whose tallest matrix has 2^log_height rows: its cap and the length of its openings.
Cap cap_of(std::size_t log_height, std::size_t cap_height) {
  // The cap cannot be wider than the tree. With cap height 4, a tree of log height 10 has a cap of
  // 16 digests, and one of log height 2 has a cap of 4.
  return Cap{std::vector<hash::Tip5Digest>(std::size_t{1} << std::min(cap_height, log_height))};
}
// The path stops at the cap: with cap height 4, log height 10 needs 6 sibling digests and log
// height 2 needs none. The clamp also keeps the unsigned subtraction from wrapping.
std::size_t path_of(std::size_t log_height, std::size_t cap_height) {
  return log_height - std::min(cap_height, log_height);
}

template <class T>
void zero_all(std::vector<T>& values) {
  for (T& v : values) v = T{};
}

void zero_cap(hash::MerkleCap<hash::Tip5Digest>& cap) {
  for (auto& d : cap.cap) d = hash::Tip5Digest{};
}

}  // namespace

std::optional<recursion::Tip5BatchProof> batch_proof_template(std::span<const InstanceShape> instances,
                                                              std::span<const std::size_t> preprocessed_order,
                                                              const fri::FriSettings& fri,
                                                              std::size_t cap_height) {
  if (instances.empty()) return std::nullopt;
  const std::size_t blowup = fri.log_blowup;
  // Each opening batch as the log heights of its matrices (with their widths), commitment order.
  struct Matrix {
    std::size_t log_height, width;
  };
  std::vector<Matrix> main, quotient, preprocessed, permutation;
  for (const InstanceShape& s : instances) {
    main.push_back({s.degree_bits + blowup, s.width});
    // Each chunk is a matrix of its own, as wide as one extension element has base coefficients.
    for (std::size_t c = 0; c < s.quotient_chunks; ++c)
      quotient.push_back({s.degree_bits + blowup, BinomialExtension::DIMENSION});
    if (s.permutation_width != 0) permutation.push_back({s.degree_bits + blowup, s.permutation_width});
  }
  // Tracks which instances the commitment order names. An instance with a preprocessed width that
  // is not named there gets no preprocessed openings, so the opened values agree with the batch.
  std::vector<bool> opens_preprocessed(instances.size(), false);
  for (const std::size_t i : preprocessed_order) {
    if (i >= instances.size() || instances[i].preprocessed_width == 0) return std::nullopt;
    preprocessed.push_back({instances[i].degree_bits + blowup, instances[i].preprocessed_width});
    opens_preprocessed[i] = true;
  }
  // The pointers fix the batch order used for both the heights and the query openings. Batches
  // without matrices are left out altogether, not kept as empty entries.
  std::vector<std::vector<Matrix>*> batches{&main, &quotient};
  if (!preprocessed.empty()) batches.push_back(&preprocessed);
  if (!permutation.empty()) batches.push_back(&permutation);
  const auto tallest = [](const std::vector<Matrix>& b) {
    std::size_t h = 0;
    for (const Matrix& m : b) h = std::max(h, m.log_height);
    return h;
  };

  recursion::Tip5BatchProof p;
  p.commitments.main_commitment = cap_of(tallest(main), cap_height);
  if (!permutation.empty()) p.commitments.permutation_commitment = cap_of(tallest(permutation), cap_height);
  p.commitments.quotient_commitment = cap_of(tallest(quotient), cap_height);
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const InstanceShape& s = instances[i];
    stark::InstanceOpenedValues& ov = p.opened_values.emplace_back();
    ov.trace_local = zeros(s.width);
    if (s.reads_next) ov.trace_next = zeros(s.width);
    if (opens_preprocessed[i]) {
      ov.preprocessed_local = zeros(s.preprocessed_width);
      if (s.preprocessed_reads_next) ov.preprocessed_next = zeros(s.preprocessed_width);
    }
    ov.quotient_chunks.assign(s.quotient_chunks, zeros(BinomialExtension::DIMENSION));
    ov.permutation_local = zeros(s.permutation_width);
    ov.permutation_next = zeros(s.permutation_width);
    // The entry is pushed even without lookups, as an empty optional, so the sums stay aligned
    // with the instances.
    p.global_lookup_sums.push_back(s.permutation_width != 0 ? std::optional(BinomialExtension::zero())
                                                            : std::nullopt);
    p.degree_bits.push_back(s.degree_bits);
  }

  // The reduced openings, one per distinct height, tallest first: the fold starts at the tallest
  // and each round folds by the largest arity that neither passes the final height nor skips the
  // next opening's height.
  std::set<std::size_t, std::greater<>> heights;
  for (const auto* b : batches)
    for (const Matrix& m : *b) heights.insert(m.log_height);
  const std::size_t log_final = fri.log_blowup + fri.log_final_poly_len;
  std::vector<std::size_t> arities;
  // There is at least one height, since the instances are not empty and each adds a main matrix.
  // From here on, next points at the tallest opening that the fold has not yet reached.
  auto next = std::next(heights.begin());
  for (std::size_t lh = *heights.begin(); lh > log_final;) {
    // Take a blowup of 3, a final log length of 2, a largest log arity of 3 and openings at
    // heights 13 and 9. The fold must end at 5. It goes 13 to 10 by 3, then to 9 by only 1 to meet
    // the second opening, then to 6 by 3 and to 5 by 1, so the arities are 3, 1, 3, 1.
    std::size_t l = std::min<std::size_t>(fri.max_log_arity, lh - log_final);
    if (next != heights.end()) l = std::min(l, lh - *next);
    // The distances to the final height and to the next opening are positive here, so a zero step
    // means a largest log arity of 0, with which the loop would not end.
    if (l == 0) return std::nullopt;
    arities.push_back(l);
    lh -= l;
    if (next != heights.end() && *next == lh) ++next;
  }

  auto& f = p.opening_proof;
  fri::QueryProof<hash::Tip5Digest> query;
  for (const auto* b : batches) {
    Opening& o = query.input_proof.emplace_back();
    for (const Matrix& m : *b) o.opened_values.emplace_back(m.width);
    // The whole batch shares one tree, so the path length follows its tallest matrix, however
    // short the others are.
    o.opening_proof.resize(path_of(tallest(*b), cap_height));
  }
  std::size_t lh = *heights.begin();
  for (const std::size_t l : arities) {
    lh -= l;
    // The round commits its codeword as rows of 2^l values: 2^lh rows.
    f.commit_phase_commits.push_back(cap_of(lh, cap_height));
    fri::CommitPhaseOpening<hash::Tip5Digest>& o = query.commit_phase_openings.emplace_back();
    o.log_arity = static_cast<std::uint8_t>(l);
    // One value of the row is left out of the opening, so an arity of 8 lists 7 siblings.
    o.sibling_values = zeros((std::size_t{1} << l) - 1);
    o.opening_proof.resize(path_of(lh, cap_height));
  }
  f.commit_pow_witnesses.assign(arities.size(), Goldilocks::zero());
  // Queries differ in their values but not in their layout, so one query is built and copied.
  f.query_proofs.assign(fri.num_queries, query);
  // After any folding, lh equals the final height and the configured length applies. The second
  // bound matters only when nothing was folded and the tallest codeword is shorter than that
  // length.
  f.final_poly = zeros(std::min(std::size_t{1} << fri.log_final_poly_len, std::size_t{1} << lh));
  f.query_pow_witness = Goldilocks::zero();
  return p;
}

// Works on a copy and overwrites values in place, so vector lengths, the presence of optional
// parts, degree bits and log arities survive and remain part of the comparison. A new
// value-carrying field in the proof must be zeroed here too, or proofs of equal shape would
// compare as different.
recursion::Tip5BatchProof proof_shape(const recursion::Tip5BatchProof& proof) {
  recursion::Tip5BatchProof p = proof;
  zero_cap(p.commitments.main_commitment);
  if (p.commitments.permutation_commitment) zero_cap(*p.commitments.permutation_commitment);
  zero_cap(p.commitments.quotient_commitment);
  if (p.commitments.random_commitment) zero_cap(*p.commitments.random_commitment);
  for (stark::InstanceOpenedValues& ov : p.opened_values) {
    zero_all(ov.trace_local);
    // These four parts are optional. An absent one stays absent, because its absence is itself
    // part of the shape.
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

}  // namespace gq::recursion_driver
