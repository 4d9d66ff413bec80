// The portable batched kernel: the single-state portable rounds, state after state.
#include "field/goldilocks.h"
#include "hash/detail/tip5_batch_kernels.h"
#include "hash/detail/tip5_kernels.h"

namespace gq::hash::detail {

namespace {

// The rounds work on the bytes of a word, so each value needs one representation: p and 0 are
// equal in the field but differ in their bytes.
void canonicalise(std::uint64_t* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) words[i] = field::detail::canonical(words[i]);
}

}  // namespace

void tip5_batch_permute_portable(std::uint64_t* states) {
  for (std::size_t k = 0; k < tip5_batch_width_portable; ++k) {
    std::uint64_t* s = states + tip5_width * k;
    canonicalise(s, tip5_width);
    tip5_rounds_portable(s);
  }
}

void tip5_batch_absorb_portable(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  for (std::size_t k = 0; k < tip5_batch_width_portable; ++k) {
    std::uint64_t* s = states + tip5_width * k;
    for (std::size_t c = 0; c < chunks; ++c) {
      // Overwrites the rate lanes and keeps the others from the previous rounds, which chains the
      // chunks; with zero chunks the state stays as it is, unreduced.
      for (std::size_t i = 0; i < tip5_rate_lanes; ++i) s[i] = rows[k][tip5_rate_lanes * c + i];
      canonicalise(s, tip5_width);
      tip5_rounds_portable(s);
    }
  }
}

}  // namespace gq::hash::detail
