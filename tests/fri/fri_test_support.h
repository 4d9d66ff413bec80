#pragma once
// Shared helpers of the FRI tests: a seeded generator and naive polynomial oracles written
// without the code under test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "field/binomial_extension.h"
#include "field/bit_reverse.h"
#include "field/goldilocks.h"

namespace gq::fri::test {

using field::BinomialExtension;
using field::Goldilocks;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  std::uint64_t word() { return gen_(); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(gen_() % n); }
  Goldilocks element() { return Goldilocks(gen_()); }
  BinomialExtension ext() { return {element(), element()}; }
  std::vector<Goldilocks> elements(std::size_t n) {
    std::vector<Goldilocks> v(n);
    for (auto& x : v) x = element();
    return v;
  }
  std::vector<BinomialExtension> exts(std::size_t n) {
    std::vector<BinomialExtension> v(n);
    for (auto& x : v) x = ext();
    return v;
  }

 private:
  std::mt19937_64 gen_;
};

// sum_i c[i] * x^i, term by term, in the extension field unless coefficients and point are
// both base elements.
template <class Coeff, class Point>
auto naive_eval(const std::vector<Coeff>& c, const Point& x) {
  using Result = std::conditional_t<std::is_same_v<Coeff, Goldilocks> && std::is_same_v<Point, Goldilocks>,
                                    Goldilocks, BinomialExtension>;
  Result acc = Result::zero();
  Point xi = Point::one();
  for (const Coeff& ci : c) {
    acc += ci * xi;
    xi *= x;
  }
  return acc;
}

// The codeword of a polynomial on <g_L>, L = 2^log_len, in bit-reversed order.
inline std::vector<BinomialExtension> bit_reversed_codeword(const std::vector<BinomialExtension>& coeffs,
                                                            std::size_t log_len) {
  const std::size_t len = std::size_t{1} << log_len;
  const Goldilocks g = Goldilocks::two_adic_generator(log_len);
  std::vector<BinomialExtension> out(len);
  Goldilocks x = Goldilocks::one();
  for (std::size_t i = 0; i < len; ++i, x *= g) out[field::reverse_bits_len(i, log_len)] = naive_eval(coeffs, x);
  return out;
}

}  // namespace gq::fri::test
