#pragma once
// FriParameters: the settings of the FRI protocol of one proof layer, and the values each layer
// uses.
//
// `log_blowup`: every committed matrix is a low-degree extension 2^log_blowup times taller than
// its trace domain; opened values are interpolated from its first height / 2^log_blowup rows.
// `log_final_poly_len`: folding stops at a codeword of 2^(log_blowup + log_final_poly_len)
// values, sent as a polynomial of 2^log_final_poly_len coefficients.
// `max_log_arity`: the largest log2 folding arity of one round (at least 1).
// `num_queries`: the number of query proofs (at least 1).
// `commit_pow_bits`, `query_pow_bits`: proof-of-work bits ground after each round's commitment
// and once before the queries; 0 means no grinding and witness 0.
// `mmcs`: the commit-phase Merkle scheme that commits each round's codeword.
//
// In every layer log_blowup * num_queries = 60:
//   L0 (AI-PoW proof, Tip5, cap heights 0): log_blowup 4 and 15 queries for traces of at most
//       16384 rows, else 2 and 30; final length 1; arity 2.
//   L1 (circuit tables, Tip5, cap heights 4): log_blowup 3, 20 queries, final length 4, arity <= 8.
//   L2 (final layer, BLAKE3, cap heights 4): log_blowup 5, 12 queries, final length 4, arity <= 8.

#include <cstddef>
#include <cstdint>

namespace gq::fri {

// The numeric part of the parameters, shared by the three layers' constructors and by callers
// that compare a proof's shape (the final layer's verifier context).
struct FriSettings {
  std::uint64_t log_blowup = 0;
  std::uint64_t log_final_poly_len = 0;
  std::uint64_t max_log_arity = 0;
  std::uint64_t num_queries = 0;
  std::uint64_t commit_pow_bits = 0;
  std::uint64_t query_pow_bits = 0;
  friend bool operator==(const FriSettings&, const FriSettings&) = default;
};

// The settings with the commit-phase scheme. Built as {settings, commit_mmcs}.
template <class Mmcs>
struct FriParameters : FriSettings {
  Mmcs mmcs;

  const FriSettings& settings() const { return *this; }
  // log2 of the codeword length at which folding stops.
  std::uint64_t log_final_height() const { return log_blowup + log_final_poly_len; }
};

// Traces of up to this many rows get the larger blowup in layer L0.
inline constexpr std::uint64_t l0_small_trace_max_height = 16384;

// Layer L0: the blowup and query count follow the trace height.
constexpr FriSettings l0_fri_settings(std::uint64_t trace_height) {
  const bool small = trace_height <= l0_small_trace_max_height;
  return {small ? 4u : 2u, 0, 1, small ? 15u : 30u, 0, 0};
}
inline constexpr FriSettings l1_fri_settings{3, 2, 3, 20, 0, 0};
inline constexpr FriSettings l2_fri_settings{5, 2, 3, 12, 0, 0};

// Cap heights of the input and commit-phase Merkle schemes of each layer.
inline constexpr std::size_t l0_cap_height = 0;
inline constexpr std::size_t l1_cap_height = 4;
inline constexpr std::size_t l2_cap_height = 4;

}  // namespace gq::fri
