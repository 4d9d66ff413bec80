#pragma once
// The fold chain of one FRI query in circuit form (the native fold, fri/fold.h, written with
// builder arithmetic).
//
// Notation: L index bits b_0 .. b_(L-1) of the query index I (least significant first); phase k
// has log arity la_k >= 1; cum_k = la_0 + ... + la_(k-1); h_k = L - cum_(k+1) is the log height
// of the codeword phase k produces.
//
// - The row of phase k is its 2^la_k values in bit-reversed order; the queried position (bits
//   b_(cum_k) .. b_(cum_k + la_k - 1)) holds the current value, the siblings fill the rest in
//   order. The row is assembled without branching, from one-hot selectors of the position bits.
// - The fold point of phase k is x_k = g_(h_k + la_k)^(bitrev_(h_k)(I >> cum_(k+1))), on the
//   subgroup (no coset shift); one multiplication chain over the index bits serves every phase.
// - A row folds in la radix-2 layers at beta, beta^2, ...: each pair (u, u') at (y, -y) becomes
//   u + (beta - y)(u' - u)(-1 / (2y)), the value at the challenge of the line through them. The
//   result is the value at beta of the polynomial of degree below 2^la through the row, also
//   when beta is a point of the row (no division by beta minus a point).
// - A roll-in adds beta^(2^la) times the reduced opening of the new height.
//
// Nothing is checked or evaluated here: a wrong sibling makes the chain end at a value other than
// the final polynomial's, which the FRI verification connects.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "circuit/circuit_builder.h"

namespace gq::recursion {

using circuit::CircuitBuilder;
using circuit::ExprId;

// The row with `current` at the position given by `position_bits` (la of them, least
// significant first) and the 2^la - 1 siblings elsewhere, in order.
std::vector<ExprId> assemble_fold_row_circuit(CircuitBuilder& builder, ExprId current,
                                              std::span<const ExprId> siblings,
                                              std::span<const ExprId> position_bits, std::size_t la);

struct RollIn {
  ExprId value;
  ExprId coefficient;  // beta^(2^la)
};

// One phase: the row (given, or assembled from the bits b_offset .. b_(offset + la - 1)) folded
// at beta over the point x, plus the roll-in when present. offset + la must not exceed the bit
// count (aborts).
ExprId fold_row_circuit(CircuitBuilder& builder, ExprId current, std::span<const ExprId> siblings, ExprId beta,
                        std::span<const ExprId> index_bits, std::size_t offset, std::size_t la,
                        const std::optional<RollIn>& roll_in, const std::vector<ExprId>* row, ExprId x);

// x_0 .. x_(n-1) from the index bits and the cumulative log arities cum_0 .. cum_n.
std::vector<ExprId> fold_points_circuit(CircuitBuilder& builder, std::span<const ExprId> index_bits,
                                        std::span<const std::size_t> cumulative_log_arities);

struct FoldPhase {
  std::vector<ExprId> siblings;
  ExprId beta;
  std::optional<RollIn> roll_in;
};

// The whole chain without Merkle checks, from `start`.
ExprId fold_chain_circuit(CircuitBuilder& builder, ExprId start, std::span<const ExprId> index_bits,
                          std::span<const FoldPhase> phases, std::span<const std::size_t> log_arities,
                          std::span<const std::size_t> cumulative_log_arities);

// g_(L-V)^(bitrev_(L-V)(I >> V)), the point of the final codeword the query lands on, as the
// product over i of select(m_i, g_L^(2^i), 1) with m_i = 0 below V and m_(V+t) = b_(L-1-t).
// `generator_squares` are g_L, g_L^2, ..., g_L^(2^(L-1)).
ExprId final_query_point_circuit(CircuitBuilder& builder, std::span<const ExprId> index_bits, std::size_t log_arity_sum,
                                 std::span<const ExprId> generator_squares);

}  // namespace gq::recursion
