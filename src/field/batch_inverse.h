#pragma once
// Montgomery batch inversion: n inverses for about 3n multiplications and one field inversion
// per chunk of 1024 values, chunks spread over the shared pool.

#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::field {

// Element i of the result is x[i]^-1. Every input must be non-zero: a zero anywhere aborts with
// "Tried to invert zero" and nothing is returned. Inside a chunk, values are taken as groups of
// four interleaved lanes (value 4g + l in lane l), one packed chain of prefix products per lane,
// so the chains run side by side in vector registers.
std::vector<Goldilocks> batch_multiplicative_inverse(std::span<const Goldilocks> x);
std::vector<BinomialExtension> batch_multiplicative_inverse(std::span<const BinomialExtension> x);

// The in-place core on one chunk of any length (exposed for tests of chunk and lane edges).
void batch_inverse_chunk(std::span<const Goldilocks> x, std::span<Goldilocks> result);
void batch_inverse_chunk(std::span<const BinomialExtension> x, std::span<BinomialExtension> result);

inline constexpr std::size_t batch_inverse_chunk_size = 1024;

}  // namespace gq::field
