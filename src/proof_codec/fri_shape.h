#pragma once
// GoldilocksBlake3FriShape: the FRI parameters a final-layer proof is made with, as a certificate
// carries them and the verifier-key digest binds them: seven unsigned values, the six FRI
// settings in their order (log_blowup, log_final_poly_len, max_log_arity, num_queries,
// commit_pow_bits, query_pow_bits), then cap_height, the value of both Merkle cap heights. The
// only shape this system produces or accepts is {5, 2, 3, 12, 0, 0, 4}.

#include <cstdint>
#include <string>
#include <vector>

#include "fri/fri_parameters.h"

namespace gq::proof_codec {

struct GoldilocksBlake3FriShape : fri::FriSettings {
  std::uint64_t cap_height = 0;

  friend bool operator==(const GoldilocksBlake3FriShape&, const GoldilocksBlake3FriShape&) = default;
};

// The final layer's shape: its FRI settings and its cap height.
inline constexpr GoldilocksBlake3FriShape final_layer_fri_shape{fri::l2_fri_settings, fri::l2_cap_height};

// Appends the seven values, each as LEB128 (05 02 03 0c 00 00 04 for the final layer's shape):
// the shape part of the certificate and of the verifier-key digest.
void serialize_fri_shape(const GoldilocksBlake3FriShape& shape, std::vector<std::uint8_t>& out);

// "GoldilocksBlake3FriShape { log_blowup: 5, log_final_poly_len: 2, ... }".
std::string debug_string(const GoldilocksBlake3FriShape& shape);

}  // namespace gq::proof_codec
