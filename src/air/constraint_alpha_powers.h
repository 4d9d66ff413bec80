#pragma once
// Distributing the powers of the folding challenge alpha over an AIR's constraint order.
//
// The n constraints of an instance, base-field and extension-field interleaved in the order they
// were asserted (the kind bytes of the symbolic builder), are folded with weights: the constraint
// at global position i carries alpha^(n-1-i). That is the verifier's running fold
// acc := acc * alpha + c_i, and the prover gets the same value from two weighted sums: its
// base-field values against the two limbs of their powers (two base-field dot products) and its
// extension values against their powers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::air {

// The global positions of the base-field (kind 0) and extension-field (kind 1) constraints, each
// ascending.
struct ConstraintPositions {
  std::vector<std::size_t> base;
  std::vector<std::size_t> ext;
};

ConstraintPositions split_constraint_kinds(std::span<const std::uint8_t> kinds);

// alpha^(n-1), ..., alpha, 1: the powers 1 .. alpha^(n-1), reversed.
std::vector<field::BinomialExtension> reversed_alpha_powers(const field::BinomialExtension& alpha, std::size_t n);

// For limb k = 0, 1: limb k of reversed_powers[b] for every b of `base_positions`, in order.
// A position outside the powers aborts.
std::array<std::vector<field::Goldilocks>, 2> decompose_base_alpha_powers(
    std::span<const field::BinomialExtension> reversed_powers, std::span<const std::size_t> base_positions);

// reversed_powers[e] for every e of `ext_positions`, in order. A position outside the powers
// aborts.
std::vector<field::BinomialExtension> gather_ext_alpha_powers(std::span<const field::BinomialExtension> reversed_powers,
                                                              std::span<const std::size_t> ext_positions);

}  // namespace gq::air
