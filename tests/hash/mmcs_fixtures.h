/*
 * Builds reproducible test inputs: a seed drives a 64-bit Mersenne Twister, whose words fill a
 * flat vector that becomes a matrix of the given width. A batch chains such matrices, and their
 * dimensions can be read back in the same order for the verifier. Equal seeds and shapes give
 * equal matrices, so a test can rebuild its input.
 */
#pragma once
// Seeded matrices and small helpers shared by the commitment tests.

#include <cstdint>
#include <random>
#include <vector>

#include "field/binomial_extension.h"
#include "field/row_major_matrix.h"
#include "hash/merkle_tree_mmcs.h"

namespace gq::hash::test {

using field::BinomialExtension;
using field::Dimensions;
using field::Goldilocks;
using field::RowMajorMatrix;

inline RowMajorMatrix<Goldilocks> random_matrix(std::size_t height, std::size_t width, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Goldilocks> v(height * width);
  for (auto& x : v) x = Goldilocks(rng());  // any word, canonical or not
  return RowMajorMatrix<Goldilocks>(v, width);
}

inline RowMajorMatrix<BinomialExtension> random_ext_matrix(std::size_t height, std::size_t width, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<BinomialExtension> v(height * width);
  for (auto& x : v) x = BinomialExtension(Goldilocks(rng()), Goldilocks(rng()));
  return RowMajorMatrix<BinomialExtension>(v, width);
}

inline std::vector<Goldilocks> row_of(const RowMajorMatrix<Goldilocks>& m, std::size_t r) {
  const auto s = m.row_slice(r);
  return {s.begin(), s.end()};
}

// Joins the parts in the order given; an empty part adds nothing.
inline std::vector<Goldilocks> concat(std::initializer_list<std::vector<Goldilocks>> parts) {
  std::vector<Goldilocks> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A batch of random matrices of the given (height, width) shapes.
inline std::vector<RowMajorMatrix<Goldilocks>> batch(std::initializer_list<Dimensions> shapes, std::uint64_t seed) {
  std::vector<RowMajorMatrix<Goldilocks>> out;
  // The seed steps by one for each matrix, so equal shapes still get different contents: with seed
  // 70, two matrices draw from seeds 70 and 71.
  for (const Dimensions& d : shapes) out.push_back(random_matrix(d.height, d.width, seed++));
  return out;
}

template <class T>
std::vector<Dimensions> dimensions_of(const std::vector<RowMajorMatrix<T>>& ms) {
  std::vector<Dimensions> out;
  for (const auto& m : ms) out.push_back(m.dimensions());
  return out;
}

}  // namespace gq::hash::test
