/*
 * Turns a proof's public values and program commitment into the limb lists and five-limb digest
 * that the recursion layers bind. Commitment limbs come from existing common data or from a fresh
 * set-up; statement_values appends them to the public values, statement_digest absorbs such a
 * list, and final_statement_words spreads the digest over extension words. The functions share no
 * state.
 */
#include "recursion_driver/statement_digest.h"

#include <algorithm>

#include "hash/tip5_permutation.h"

namespace gq::recursion_driver {

using field::Goldilocks;

hash::Tip5Digest statement_digest(std::span<const Goldilocks> values) {
  hash::Tip5State state{};
  for (std::size_t at = 0; at < values.size(); at += statement_sponge_rate) {
    const std::size_t n = std::min(statement_sponge_rate, values.size() - at);
    // Clears what the last permutation left in the rate lanes, which a short chunk would otherwise
    // keep. With 12 values, the second chunk fills lanes 0 and 1 and leaves lanes 2..9 zero.
    std::fill(state.begin(), state.begin() + statement_sponge_rate, Goldilocks::zero());
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(at), n, state.begin());
    hash::Tip5Permutation::permute_mut(state);
  }
  hash::Tip5Digest digest;
  std::copy_n(state.begin(), digest.size(), digest.begin());
  return digest;
}

std::vector<Goldilocks> lift_base_values(std::span<const Goldilocks> values) {
  std::vector<Goldilocks> out;
  out.reserve(2 * values.size());
  for (const Goldilocks v : values) out.insert(out.end(), {v, Goldilocks::zero()});
  return out;
}

std::vector<Goldilocks> base_to_ext_values(std::span<const hash::Tip5Digest> digests) {
  std::vector<Goldilocks> limbs;
  for (const hash::Tip5Digest& d : digests) limbs.insert(limbs.end(), d.begin(), d.end());
  return lift_base_values(limbs);
}

std::vector<Goldilocks> program_commitment_limbs(const aipow_zk::CompositeCommon& common) {
  std::vector<Goldilocks> limbs;
  // Without a preprocessed part the list is empty, so statement_values would return the public
  // values alone.
  if (!common.preprocessed) return limbs;
  for (const hash::Tip5Digest& d : common.preprocessed->commitment.cap)
    limbs.insert(limbs.end(), d.begin(), d.end());
  return limbs;
}

std::vector<Goldilocks> l0_program_commitment(const aipow_zk::FriChoice& choice,
                                              const aipow_zk::ProgramMatrix& program,
                                              platform::ProverProfile profile) {
  const aipow_zk::CompositeStarkConfig config = aipow_zk::composite_stark_config(choice);
  return program_commitment_limbs(aipow_zk::composite_common_setup(config, program, true, profile));
}

std::vector<Goldilocks> statement_values(const aipow_zk::CompositePublicInputs& public_inputs,
                                         std::span<const Goldilocks> program_commitment) {
  std::vector<Goldilocks> values = public_inputs.to_public_values();
  values.insert(values.end(), program_commitment.begin(), program_commitment.end());
  return values;
}

std::vector<Goldilocks> final_statement_words(const hash::Tip5Digest& digest) {
  // The first lift moves limb i to index 2i, the second to 4i: d1 goes from 1 to 2 to 4.
  return lift_base_values(lift_base_values(digest));
}

}  // namespace gq::recursion_driver
