// The portable Tip5 kernels: the fast portable rounds on one state, and state after state in a
// batch. The oracle of the vector kernels.
#include "field/goldilocks.h"
#include "hash/detail/tip5_kernels.h"
#include "hash/detail/tip5_rounds_portable.h"

namespace gq::hash::portable {

namespace {

constexpr std::size_t batch_width = 4;

void canonicalise(std::uint64_t* words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) words[i] = field::detail::canonical(words[i]);
}

// Lanes from `tip5_rate` up are not overwritten, so they carry the result of one chunk into the
// next.
void absorb_chunks(std::uint64_t* state, const std::uint64_t* words, std::size_t chunks) {
  for (std::size_t c = 0; c < chunks; ++c, words += tip5_rate) {
    for (std::size_t i = 0; i < tip5_rate; ++i) state[i] = words[i];
    // Covers the whole state: the new words may be p or more, and so may the upper lanes the
    // caller passed in.
    canonicalise(state, tip5_state_width);
    detail::tip5_rounds_portable(state);
  }
}

// The states lie one after another, not interleaved: state 3 starts at word 48.
void batch_permute(std::uint64_t* states) {
  for (std::size_t k = 0; k < batch_width; ++k) {
    std::uint64_t* s = states + tip5_state_width * k;
    canonicalise(s, tip5_state_width);
    detail::tip5_rounds_portable(s);
  }
}

// `rows[k]` feeds state k alone and must hold `chunks * tip5_rate` words.
void batch_absorb(std::uint64_t* states, const std::uint64_t* const* rows, std::size_t chunks) {
  for (std::size_t k = 0; k < batch_width; ++k) absorb_chunks(states + tip5_state_width * k, rows[k], chunks);
}

}  // namespace

// The bare rounds entry does not canonicalise, so its callers must; the absorb and batch entries
// do it themselves.
constinit const detail::Tip5Kernel tip5_kernel{"portable", platform::Isa::Portable, detail::tip5_rounds_portable,
                                               absorb_chunks, detail::tip5_linear_layer_fast};
constinit const detail::Tip5BatchKernel tip5_batch_kernel{"portable", platform::Isa::Portable, batch_width,
                                                          batch_permute, batch_absorb};

}  // namespace gq::hash::portable
