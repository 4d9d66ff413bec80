/*
 * Serves bytes from the last digest; starting with no output, the 33rd draw in a row hashes the
 * first digest alone.
 */
#include "hash/hash_challenger.h"

#include "hash/field_hashers.h"

namespace gq::hash {

std::uint8_t HashChallenger::sample_byte() {
  if (output_.empty()) {
    const Blake3Digest d = blake3_hash_input_buffer(input_);
    input_.assign(d.begin(), d.end());
    output_.assign(d.begin(), d.end());
  }
  const std::uint8_t b = output_.back();
  output_.pop_back();
  return b;
}

}  // namespace gq::hash
