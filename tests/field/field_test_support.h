#pragma once
// Shared helpers of the field tests: a seeded generator that favours edge words, and naive
// oracles written without the code under test.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/kernel_choice.h"
#include "support/kernels_under_test.h"

namespace gq::field::test {

// Runs f(table) once for every table of a kernel family that this program compares
// (support/kernels_under_test.h: those the processor runs, and in the AVX-512 emulated program
// only the eight-lane ones), narrowest first, with that table chosen for the family while f runs.
template <class T, class F>
void for_each_kernel(const platform::KernelChoice<T>& family, F&& f) {
  for (const T* table : gq::test::kernels_under_test(family)) {
    SCOPED_TRACE(testing::Message() << family.family() << " kernel " << table->name);
    const platform::ScopedKernelForTesting chosen(family, table->name);
    f(*table);
  }
}

inline constexpr std::uint64_t P = 0xFFFFFFFF00000001ULL;

inline Goldilocks g(std::uint64_t v) { return Goldilocks(v); }

// Words biased towards the edges of the representation: 0, 1, p - 1, p, p + 1, 2^64 - 1, words
// just above p and powers of two; otherwise uniform over all 2^64 words.
class EdgeRng {
 public:
  explicit EdgeRng(std::uint64_t seed) : gen_(seed) {}

  std::uint64_t word() {
    static constexpr std::uint64_t edges[] = {0,     1,         2,          P - 1,      P,
                                              P + 1, ~0ULL,     ~0ULL - 1,  0xFFFFFFFFULL,
                                              1ULL << 32, 1ULL << 63, (1ULL << 63) + 1, P - 2};
    const std::uint64_t pick = gen_() % 8;
    if (pick == 0) return edges[gen_() % std::size(edges)];
    if (pick == 1) return P + gen_() % 0xFFFFFFFFULL;  // non-canonical
    return gen_();
  }
  std::uint64_t uniform() { return gen_(); }
  Goldilocks element() { return Goldilocks(word()); }
  Goldilocks nonzero() {
    for (;;) {
      Goldilocks x = element();
      if (!x.is_zero()) return x;
    }
  }
  BinomialExtension ext() { return {element(), element()}; }
  std::vector<Goldilocks> elements(std::size_t n) {
    std::vector<Goldilocks> v(n);
    for (auto& x : v) x = element();
    return v;
  }

 private:
  std::mt19937_64 gen_;
};

// An h x w matrix of edge-biased words.
inline RowMajorMatrix<Goldilocks> random_matrix(EdgeRng& rng, std::size_t h, std::size_t w) {
  return RowMajorMatrix<Goldilocks>(rng.elements(h * w), w);
}

// Naive arithmetic mod p with 128-bit integers.
inline std::uint64_t naive_mul(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) % P);
}
inline std::uint64_t naive_add(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a % P) + b % P) % P);
}
inline std::uint64_t naive_sub(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a % P) + P - b % P) % P);
}
inline std::uint64_t naive_pow(std::uint64_t a, std::uint64_t e) {
  std::uint64_t r = 1;
  a %= P;
  for (; e; e >>= 1, a = naive_mul(a, a))
    if (e & 1) r = naive_mul(r, a);
  return r;
}

}  // namespace gq::field::test
