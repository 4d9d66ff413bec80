#pragma once
// The column layout of the ALU table for L lanes and s packed Horner steps (m = (s - 1) / 2
// rounded down).
//
// Main trace, width 8L + 2m + 4(s - 1) + 2:
//   8l + 0..7            lane l: a.c0, a.c1, b.c0, b.c1, c.c0, c.c1, out.c0, out.c1
//   8L + 2k, +1          acc_pair k (k < m): lane 0's accumulator after steps 0 .. 2k + 1
//   8L + 2m + 4(j-1)     step_a j, then step_c j at +2 (j = 1 .. s - 1): operands of step j
//   8L + 2m + 4(s-1)     alpha_sq: lane 0's b * b
// Preprocessed trace, width 13L + 7(s - 1):
//   13l + 0..12          lane l's operation record (`AluRecordColumn`)
//   13L + (n - 2)        run_len n (n = 2 .. s): lane 0 holds a packed run of exactly n steps
//   13L + (s-1) + 6(j-1) step block j (j = 1 .. s - 1): `AluStepColumn`
// Steps are numbered from 0 here; the lane's own a, b, c are step 0's. Every extension value is
// two adjacent columns, limb c0 first.

#include <cstddef>
#include <cstdint>

#include "platform/check.h"

namespace gq::circuit_air {

// The 13 values of one operation's record, in column order. `neg_real` is p - 1 on a real
// operation and 0 on padding; a and c take part in the bus with multiplicity
// neg_real * factor, b and out with their own multiplicity.
enum AluRecordColumn : std::size_t {
  neg_real = 0,
  sel_add = 1,
  sel_bool_check = 2,
  sel_mul_add = 3,
  sel_horner = 4,
  idx_a = 5,
  idx_b = 6,
  idx_c = 7,
  idx_out = 8,
  mult_b = 9,
  mult_out = 10,
  a_factor = 11,
  c_factor = 12,
};
inline constexpr std::size_t alu_record_width = 13;

// The six preprocessed columns of one packed step.
enum AluStepColumn : std::size_t {
  step_idx_a = 0,
  step_idx_c = 1,
  step_a_factor = 2,
  step_c_factor = 3,
  step_mult_a = 4,
  step_mult_c = 5,
};
inline constexpr std::size_t alu_step_block_width = 6;
inline constexpr std::size_t alu_lane_main_width = 8;

struct AluLayout {
  std::size_t lanes = 1;
  std::size_t steps = 2;

  // Aborts unless lanes >= 1 and steps >= 2.
  constexpr AluLayout(std::size_t l, std::size_t s) : lanes(l), steps(s) {
    GQ_CHECK(l >= 1, "lane count must be non-zero");
    GQ_CHECK(s >= 2, "horner_packed_steps must be at least 2");
  }

  constexpr std::size_t acc_pairs() const { return (steps - 1) / 2; }
  constexpr std::size_t main_width() const { return 8 * lanes + 2 * acc_pairs() + 4 * (steps - 1) + 2; }
  constexpr std::size_t preprocessed_width() const { return 13 * lanes + 7 * (steps - 1); }

  // Main columns.
  constexpr std::size_t lane(std::size_t l) const { return alu_lane_main_width * l; }
  constexpr std::size_t a(std::size_t l) const { return lane(l); }
  constexpr std::size_t b(std::size_t l) const { return lane(l) + 2; }
  constexpr std::size_t c(std::size_t l) const { return lane(l) + 4; }
  constexpr std::size_t out(std::size_t l) const { return lane(l) + 6; }
  constexpr std::size_t acc_pair(std::size_t k) const { return 8 * lanes + 2 * k; }
  constexpr std::size_t step_a(std::size_t j) const { return 8 * lanes + 2 * acc_pairs() + 4 * (j - 1); }
  constexpr std::size_t step_c(std::size_t j) const { return step_a(j) + 2; }
  constexpr std::size_t alpha_sq() const { return 8 * lanes + 2 * acc_pairs() + 4 * (steps - 1); }

  // Preprocessed columns.
  constexpr std::size_t record(std::size_t l, AluRecordColumn column) const { return 13 * l + column; }
  constexpr std::size_t run_len(std::size_t n) const { return 13 * lanes + (n - 2); }
  constexpr std::size_t step_block(std::size_t j) const { return 13 * lanes + (steps - 1) + 6 * (j - 1); }
};

}  // namespace gq::circuit_air
