/*
 * Builds the parts of the batch verifier circuit that do not depend on the AIR type: lookup
 * challenges, the zero-sum check and the absorption of opened values. The functions share the
 * caller's builder and challenger, and the challenger's state makes the order of calls matter.
 */
#include "recursion/batch_stark_verifier.h"

#include <algorithm>

#include "stark/lookup_setup.h"

namespace gq::recursion {

std::vector<std::vector<ExprId>> derive_lookup_challenges_circuit(CircuitBuilder& builder,
                                                                  CircuitChallenger& challenger,
                                                                  std::span<const std::vector<air::Lookup>> lookups) {
  std::vector<std::vector<ExprId>> out(lookups.size());
  // Returning before the first sample leaves the transcript untouched; the result still has one
  // empty list per instance.
  if (!stark::any_lookups(lookups)) return out;
  const ExprId a = challenger.sample_ext(builder);
  const ExprId b = challenger.sample_ext(builder);
  const hash::LookupBusIndex index = stark::index_lookup_buses(lookups);
  ExprId c = b;
  // Starting from b, w - 1 multiplications give b^w: for width 3, two of them give b^3.
  for (std::size_t i = 1; i < index.max_message_width; ++i) c = builder.mul(c, b);
  std::vector<ExprId> bus_challenges;
  ExprId v = a;
  for (std::size_t k = 0; k < index.bus_count; ++k) {
    // A running sum saves a multiplication per bus: bus 0 gets a + c, bus 1 gets a + 2c.
    v = builder.add(v, c);
    bus_challenges.push_back(v);
  }
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    for (const std::size_t id : index.ids[i]) {
      // Lookups with the same bus id receive the same challenge, which ties them together across
      // instances.
      out[i].push_back(bus_challenges[id]);
      out[i].push_back(b);
    }
  }
  return out;
}

void connect_sum(CircuitBuilder& builder, std::span<const ExprId> terms) {
  const ExprId zero = builder.add_const(circuit::ExtField::zero());
  ExprId sum = zero;
  for (const ExprId t : terms) sum = builder.add(sum, t);
  builder.connect(sum, zero);
}

void observe_openings_in_circuit(CircuitBuilder& builder, CircuitChallenger& challenger,
                                 std::span<const InstanceOpenedValuesTargets> opened,
                                 std::span<const std::size_t> quotient_chunk_counts,
                                 const stark::BatchLayout& layout) {
  auto observe_all = [&](std::span<const ExprId> values) {
    for (const ExprId v : values) challenger.observe_ext(builder, v);
  };
  // verify_batch_stark_circuit refuses proofs with random openings before it gets here, so for
  // that caller this branch absorbs nothing.
  if (!opened.empty() && opened.front().random) {
    for (const auto& ov : opened)
      if (ov.random) observe_all(*ov.random);
  }
  for (const stark::CommittedBatch kind : layout) {
    switch (kind) {
      case stark::CommittedBatch::Main:
        for (const auto& ov : opened) {
          observe_all(ov.trace_local);
          observe_all(ov.trace_next);
        }
        break;
      case stark::CommittedBatch::Quotient:
        // The bounds keep the indexing in range when the lists differ in length; after the shape
        // checks they are equal and every chunk is absorbed.
        for (std::size_t i = 0; i < std::min(opened.size(), quotient_chunk_counts.size()); ++i) {
          const auto& chunks = opened[i].quotient_chunks;
          for (std::size_t j = 0; j < std::min(chunks.size(), quotient_chunk_counts[i]); ++j)
            observe_all(chunks[j]);
        }
        break;
      case stark::CommittedBatch::Preprocessed:
        for (const auto& ov : opened) {
          if (ov.preprocessed_local) observe_all(*ov.preprocessed_local);
          if (ov.preprocessed_next) observe_all(*ov.preprocessed_next);
        }
        break;
      case stark::CommittedBatch::Permutation:
        for (const auto& ov : opened) {
          observe_all(ov.permutation_local);
          observe_all(ov.permutation_next);
        }
        break;
    }
  }
}

}  // namespace gq::recursion
