#pragma once
// Blake3Chip: the constraints that make eight consecutive rows one correct BLAKE3 compression.
//
// Rows r .. r + 7 of a compression (flag 8 on r, flag 9 on r + 7): row r + k holds in its four
// snapshots the state after round k and after the first three quarter-layers of round k + 1
// (row r: the initial state), and the message in the order round k + 1 consumes it; round k is the
// transition from row r + k - 1 to row r + k, whose five snapshots `eval_round` relates. The
// chaining value in (435..442) stands on all eight rows; the output row r + 7 holds the final
// state in S0, the bits of its whole words in S1, and the output chaining value in 1523..1530.
//
// The round selector, one factor of each row,
//   sigma = (1 - c21 - c12 - c13 - c14 - c15) * (1 - c'20 - c'12 - c'13 - c'14 - c'15),
// is 1 inside a compression and 0 out of an output row, into a first row and out of or into a
// matmul or key-pin row, so neighbouring compressions are independent except through the
// "cv_routing" lookup. Rows of other kinds keep these columns zero, which the round relations
// accept. Constraints, in order (1208):
//   1, 2   c20 and c21 boolean
//   3      eval_round under is_transition with sigma (1088)
//   4      IT * ((sigma * (1 - c'21)) * (c'[443 + i] - c[443 + PERM[i]]))   i = 0..15
//   5      IT * (sigma * (c'[435 + i] - c[435 + i]))                          i = 0..7
//   6      eval_init_state(S0, c20, cv, c434) (78)
//   7      eval_output(S0, S1, c21) (8), then c21 * (out[i] - c[1523 + i])   i = 0..7
// Columns 459..466 (a copy of the chaining value) are written by the trace and never read here.

#include <cstddef>

#include "aipow_zk/chips/detail/chip_instantiations.h"
#include "aipow_zk/composite_layout.h"

namespace gq::aipow_zk::chips {

struct Blake3Chip {
  static constexpr std::size_t state_col = col::snapshots;  // S0; S1..S3 follow every 264 columns
  static constexpr std::size_t msg_col = col::message;
  static constexpr std::size_t cv_in_col = col::cv_in;
  static constexpr std::size_t param_col = col::blake3_param;
  static constexpr std::size_t cv_out_col = col::cv_out;
  static constexpr std::size_t first_flag_col = col::flag(8);
  static constexpr std::size_t final_flag_col = col::flag(9);

  static constexpr std::size_t num_constraints = 1208;

  template <class AB>
  static void eval(AB& builder);
};

GQ_CHIP_EVAL_INSTANTIATIONS(extern, Blake3Chip);

}  // namespace gq::aipow_zk::chips
