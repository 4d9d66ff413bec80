/*
 * Appends the arithmetic of folding one FRI query to a circuit and returns the ids of the
 * resulting expressions. The fold points are derived once from the index bits; then each phase
 * places the current value among its siblings, folds that row to one value, adds a roll-in if
 * there is one and hands the result to the next phase. Arities, offsets and lengths are plain
 * numbers checked while building, whereas bits, siblings and challenges are expressions. The index
 * bits act as selectors and must be constrained to 0 or 1 by the caller, since that is not done
 * here.
 */
#include "recursion/fri_fold.h"

#include <map>

#include "field/bit_reverse.h"
#include "field/goldilocks.h"
#include "platform/check.h"
#include "recursion/circuit_constants.h"

namespace gq::recursion {

using circuit::ExtField;
using field::Goldilocks;

namespace {

ExprId constant(CircuitBuilder& builder, Goldilocks v) { return builder.add_const(ExtField(v)); }

// -1/2 as the product of the constants -1 and 1/2.
ExprId neg_half(CircuitBuilder& builder) {
  return builder.mul(constant(builder, Goldilocks::neg_one()), constant(builder, Goldilocks::one_half()));
}

// The 2^la one-hot selectors of the position given by the bits (position weights 1, 2, 4, ...).
std::vector<ExprId> position_selectors(CircuitBuilder& builder, std::span<const ExprId> bits, std::size_t la) {
  const ExprId one = builder.add_const(ExtField::one());
  std::vector<ExprId> complements;
  for (std::size_t i = 0; i < la; ++i) complements.push_back(builder.sub(one, bits[i]));
  // Bit t of j decides whether the factor is bits[first + t] or its complement, so the product is
  // 1 only for the matching position. For la = 3 and j = 5 (binary 101) it is b_0 (1 - b_1) b_2.
  auto product_of = [&](std::size_t j, std::size_t first, std::size_t count) {
    ExprId acc = one;
    for (std::size_t i = first; i < first + count; ++i) {
      acc = builder.mul(acc, ((j >> (i - first)) & 1) ? bits[i] : complements[i]);
    }
    return acc;
  };
  const std::size_t size = std::size_t{1} << la;
  std::vector<ExprId> sel(size);
  // Sharing the pair products takes 8 * 2 + 16 = 32 multiplications in place of 16 * 4 = 64.
  if (la == 4) {
    // Products of the pair selectors of bits (0, 1) and (2, 3).
    std::vector<ExprId> low(4), high(4);
    for (std::size_t p = 0; p < 4; ++p) {
      low[p] = product_of(p, 0, 2);
      high[p] = product_of(p, 2, 2);
    }
    // For j = 13 this is low[1] * high[3]: bit 0 set, bit 1 clear, bits 2 and 3 set.
    for (std::size_t j = 0; j < size; ++j) sel[j] = builder.mul(low[j & 3], high[j >> 2]);
  } else {
    for (std::size_t j = 0; j < size; ++j) sel[j] = product_of(j, 0, la);
  }
  return sel;
}

}  // namespace

std::vector<ExprId> assemble_fold_row_circuit(CircuitBuilder& builder, ExprId current,
                                              std::span<const ExprId> siblings,
                                              std::span<const ExprId> position_bits, std::size_t la) {
  const std::size_t size = std::size_t{1} << la;
  // The row builders below index siblings up to size - 2, so a wrong count has to stop here.
  GQ_CHECK(siblings.size() + 1 == size, "a fold row has 2^la - 1 siblings");
  GQ_CHECK(position_bits.size() >= la, "a fold row position needs la bits");
  if (la == 0) return {current};
  if (la == 1) {
    const ExprId e = position_bits[0];
    // A set bit puts the current value second: e = 1 gives {s_0, current}, e = 0 gives {current,
    // s_0}.
    return {builder.select(e, siblings[0], current), builder.select(e, current, siblings[0])};
  }
  const std::vector<ExprId> sel = position_selectors(builder, position_bits, la);
  std::vector<ExprId> row(size);
  if (la <= 3) {
    // v_j = [q = j] d + [q < j] s_(j-1) + [q > j] s_j, with [q < j] and [q > j] running sums of
    // the selectors from the low and the high end.
    const ExprId zero = builder.add_const(ExtField::zero());
    // With la = 2 and position 2, sel is 0, 0, 1, 0, below becomes 0, 0, 0, 1 and above 1, 1, 0,
    // 0, so the row is s_0, s_1, current, s_2.
    std::vector<ExprId> below(size), above(size);
    ExprId run = zero;
    for (std::size_t j = 0; j < size; ++j) {
      // Stored before sel[j] is added, which makes the comparison strict; the sel[j] term alone
      // places the current value.
      below[j] = run;
      run = builder.add(run, sel[j]);
    }
    run = zero;
    for (std::size_t j = size; j-- > 0;) {
      above[j] = run;
      run = builder.add(run, sel[j]);
    }
    for (std::size_t j = 0; j < size; ++j) {
      ExprId v = builder.mul(sel[j], current);
      // The first slot has no sibling before it and the last none after it, so those terms are
      // left out to stay inside the sibling array.
      if (j > 0) v = builder.mul_add(below[j], siblings[j - 1], v);
      if (j + 1 < size) v = builder.mul_add(above[j], siblings[j], v);
      row[j] = v;
    }
    return row;
  }
  // P_j = sel_0 + ... + sel_j is 1 exactly when the position is at most j.
  ExprId running = sel[0];
  for (std::size_t j = 0; j < size; ++j) {
    if (j > 0) running = builder.add(running, sel[j]);
    // The clamped indices at both ends never reach the row. At j = 0, before is chosen only if the
    // position is 0, where sel[0] then puts in the current value; at the last j the running sum is
    // 1, so after is not taken.
    const ExprId before = siblings[j == 0 ? 0 : j - 1];
    const ExprId after = siblings[std::min(j, size - 2)];
    const ExprId m = builder.select(running, before, after);
    row[j] = builder.select(sel[j], current, m);
  }
  return row;
}

// With la = 1 the row argument is ignored and the pair is taken from current and siblings. For
// larger la a given row replaces both, so it must be the row built from these same inputs.
ExprId fold_row_circuit(CircuitBuilder& builder, ExprId current, std::span<const ExprId> siblings, ExprId beta,
                        std::span<const ExprId> index_bits, std::size_t offset, std::size_t la,
                        const std::optional<RollIn>& roll_in, const std::vector<ExprId>* row, ExprId x) {
  GQ_CHECK(offset + la <= index_bits.size(), "fold row offset beyond the index bits");
  GQ_CHECK(la <= Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  const ExprId half = neg_half(builder);
  ExprId folded;
  if (la == 1) {
    const ExprId e = index_bits[offset];
    const ExprId s = siblings[0];
    const ExprId one = builder.add_const(ExtField::one());
    // m is 1 when the current value is first in the pair, so lo is the first entry. The sign 2m -
    // 1 then turns s - current into second minus first: for e = 1 it is -1 and w = current - s.
    const ExprId m = builder.sub(one, e);
    const ExprId lo = builder.select(m, current, s);
    const ExprId sign = builder.mul_add(m, constant(builder, Goldilocks::two()), constant(builder, Goldilocks::neg_one()));
    const ExprId w = builder.mul(sign, builder.sub(s, current));
    // The line through (x, lo) and (-x, lo + w). As a check, beta = x leaves lo, and beta = -x
    // gives -2x * w * (-1 / (2x)) + lo = lo + w.
    folded = builder.mul_add(builder.mul(builder.sub(beta, x), w), builder.div(half, x), lo);
  } else {
    std::vector<ExprId> values =
        row != nullptr ? *row
                       : assemble_fold_row_circuit(builder, current, siblings, index_bits.subspan(offset, la), la);
    GQ_CHECK(values.size() == (std::size_t{1} << la), "a fold row has 2^la values");
    const Goldilocks g = Goldilocks::two_adic_generator(la);
    ExprId beta_r = beta;
    ExprId x_r = x;
    for (std::size_t r = 0; r < la; ++r) {
      const Goldilocks w = g.exp_power_of_2(r);
      std::vector<ExprId> next(values.size() / 2);
      for (std::size_t j = 0; j < next.size(); ++j) {
        // The row is in bit-reversed order, so entry 2j lies at x_r times w to the reversed index
        // and entry 2j + 1 at its negative. For la = 2 in the first layer, pair 1 has
        // reverse(binary 10) = 1, hence y = x g.
        const ExprId factor = constant(builder, w.exp_u64(field::reverse_bits_len(2 * j, la - r)));
        const ExprId y = builder.mul(x_r, factor);
        const ExprId diff = builder.sub(values[2 * j + 1], values[2 * j]);
        next[j] = builder.mul_add(builder.mul(builder.sub(beta_r, y), diff), builder.div(half, y), values[2 * j]);
      }
      values = std::move(next);
      // Folding a pair at y and -y leaves a value at y^2, so challenge and point are squared
      // together before the next layer.
      beta_r = builder.mul(beta_r, beta_r);
      x_r = builder.mul(x_r, x_r);
    }
    folded = values.front();
  }
  if (roll_in) folded = builder.mul_add(roll_in->coefficient, roll_in->value, folded);
  return folded;
}

// After h steps acc is g_L^(bitrev_h of the top h index bits); squaring it cum_k times changes the
// base to g_(L - cum_k), which is x_k. Example: L = 3, cum = {0, 1, 2}, I = 6 (binary 110). Step
// one gives acc = g_3 and x_1 = g_3^2, step two gives acc = g_3^3 = x_0. The cumulative arities
// must not exceed L, because the heights come from unsigned subtraction.
std::vector<ExprId> fold_points_circuit(CircuitBuilder& builder, std::span<const ExprId> index_bits,
                                        std::span<const std::size_t> cumulative_log_arities) {
  GQ_CHECK(!cumulative_log_arities.empty(), "cumulative log arities start with 0");
  const std::size_t n = cumulative_log_arities.size() - 1;
  const std::size_t big_l = index_bits.size();
  const ExprId one = builder.add_const(ExtField::one());
  // One is already the right point for a phase folding to height 0, which the loop below does not
  // visit.
  std::vector<ExprId> points(n, one);
  if (n == 0) return points;
  std::map<std::size_t, std::vector<std::size_t>> by_height;
  for (std::size_t k = 0; k < n; ++k) by_height[big_l - cumulative_log_arities[k + 1]].push_back(k);
  const std::size_t c = big_l - cumulative_log_arities[1];
  if (c == 0) return points;
  GQ_CHECK(big_l <= Goldilocks::TWO_ADICITY, "assertion failed: bits <= Self::TWO_ADICITY");
  const std::vector<ExprId> squares =
      powers_by_squaring_constants(builder, Goldilocks::two_adic_generator(big_l), c);
  ExprId acc = one;
  for (std::size_t j = 0; j < c; ++j) {
    acc = builder.mul(acc, builder.select(index_bits[big_l - 1 - j], squares[j], one));
    if (auto it = by_height.find(j + 1); it != by_height.end()) {
      for (const std::size_t k : it->second) points[k] = square_times(builder, acc, cumulative_log_arities[k]);
    }
  }
  // cum_0 is 0, so the full product is x_0 without squaring.
  points[0] = acc;
  return points;
}

ExprId fold_chain_circuit(CircuitBuilder& builder, ExprId start, std::span<const ExprId> index_bits,
                          std::span<const FoldPhase> phases, std::span<const std::size_t> log_arities,
                          std::span<const std::size_t> cumulative_log_arities) {
  const std::vector<ExprId> points = fold_points_circuit(builder, index_bits, cumulative_log_arities);
  ExprId current = start;
  for (std::size_t k = 0; k < phases.size(); ++k) {
    // cum_k is the number of index bits used by earlier phases, so it is where this phase's
    // position bits start. The null row makes the fold assemble its own.
    current = fold_row_circuit(builder, current, phases[k].siblings, phases[k].beta, index_bits,
                               cumulative_log_arities[k], log_arities[k], phases[k].roll_in, nullptr, points[k]);
  }
  return current;
}

ExprId final_query_point_circuit(CircuitBuilder& builder, std::span<const ExprId> index_bits, std::size_t log_arity_sum,
                                 std::span<const ExprId> generator_squares) {
  const std::size_t big_l = index_bits.size();
  const ExprId one = builder.add_const(ExtField::one());
  const ExprId zero = builder.add_const(ExtField::zero());
  ExprId acc = one;
  for (std::size_t i = 0; i < big_l; ++i) {
    // The V low bits were consumed by folding and contribute a factor of one. With L = 3, V = 2
    // and I = 6, only i = 2 reads a bit, b_2 = 1, and the point is g_3^4 = -1.
    const ExprId m = i < log_arity_sum ? zero : index_bits[big_l - 1 - (i - log_arity_sum)];
    acc = builder.mul(acc, builder.select(m, generator_squares[i], one));
  }
  return acc;
}

}  // namespace gq::recursion
