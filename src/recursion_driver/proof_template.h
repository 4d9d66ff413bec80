#pragma once
// A batch proof of zeros laid out as the batch prover lays out the proof of given instances, for
// set-ups that read only the shape of a proof they do not have yet (l0_proof_shape.h,
// l1_proof_shape.h).
//
// What fixes the shape, per instance: its degree bits, its main width and whether the AIR reads
// the next main row, its preprocessed matrix (width, whether read on the next row), its quotient
// chunk count, its permutation width (0 without lookups); for the batch: the order of the
// preprocessed matrices, the FRI settings and the cap height of the Merkle trees. The opening
// batches are main, quotient, preprocessed (when any), permutation (when any); every matrix is
// 2^log_blowup times taller than its trace; FRI folds the tallest reduced opening and takes in the
// shorter ones as the fold reaches their height.

#include <cstddef>
#include <optional>
#include <span>

#include "fri/fri_parameters.h"
#include "recursion/public_inputs.h"

namespace gq::recursion_driver {

struct InstanceShape {
  std::size_t degree_bits = 0;
  std::size_t width = 0;
  bool reads_next = false;
  // Width 0: the instance has no preprocessed matrix.
  std::size_t preprocessed_width = 0;
  bool preprocessed_reads_next = false;
  std::size_t quotient_chunks = 0;
  std::size_t permutation_width = 0;
};

// The proof of zeros of `instances`; `preprocessed_order` lists the instance of each preprocessed
// matrix in commitment order (each names an instance with a preprocessed width). Nothing when
// `instances` is empty.
std::optional<recursion::Tip5BatchProof> batch_proof_template(std::span<const InstanceShape> instances,
                                                              std::span<const std::size_t> preprocessed_order,
                                                              const fri::FriSettings& fri,
                                                              std::size_t cap_height);

// `proof` with every value set to zero: equal for two proofs exactly when their shapes are.
recursion::Tip5BatchProof proof_shape(const recursion::Tip5BatchProof& proof);

}  // namespace gq::recursion_driver
