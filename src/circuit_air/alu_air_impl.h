#pragma once
// The ALU table's constraints and lookups, written once over the builder (alu_air.h).

#include <type_traits>
#include <vector>

#include "circuit_air/alu_air.h"
#include "circuit_air/detail/ext_limbs.h"
#include "circuit_air/witness_bus.h"
#include "platform/check.h"

namespace gq::circuit_air {

template <class AB>
void AluAir::eval(AB& builder) const {
  using Expr = typename AB::Expr;
  using Ext = detail::ExtLimbs<Expr>;
  using field::Goldilocks;

  const AluLayout lay = layout();
  const std::size_t lanes = lay.lanes;
  const std::size_t s = lay.steps;
  const auto main = builder.main();
  const auto prep = builder.preprocessed();
  const auto ml = main.local();
  const auto mn = main.next();
  const auto pl = prep.local();
  const auto pn = prep.next();
  // A window without the packing columns is never produced by these widths.
  GQ_CHECK(ml.size() >= lay.main_width() && mn.size() >= lay.main_width(), "index out of bounds: ALU main row");
  GQ_CHECK(pl.size() >= lay.preprocessed_width() && pn.size() >= lay.preprocessed_width(),
           "index out of bounds: ALU preprocessed row");
  GQ_CHECK(reduction_ == AluReduction::Binomial, "ALU products need the binomial reduction");

  const auto ext = [](auto row, std::size_t col) { return Ext::load(row, col); };
  const auto mul = [&](const Ext& x, const Ext& y) { return detail::ext_mul(x, y, w_); };
  const auto rec = [&](auto row, std::size_t l, AluRecordColumn c) { return Expr(row[lay.record(l, c)]); };
  const Expr one(Goldilocks::one());

  if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) {
    using air::SymbolicExpression;
    const auto send = [&](std::size_t idx_col, std::size_t value_col, SymbolicExpression multiplicity) {
      builder.register_lookup(witness_bus_name,
                              std::vector<SymbolicExpression>{SymbolicExpression(pl[idx_col]),
                                                              SymbolicExpression(ml[value_col]),
                                                              SymbolicExpression(ml[value_col + 1])},
                              std::move(multiplicity), witness_bus_kind);
    };
    for (std::size_t l = 0; l < lanes; ++l) {
      const Expr neg = rec(pl, l, neg_real);
      send(lay.record(l, idx_a), lay.a(l), neg * rec(pl, l, a_factor));
      send(lay.record(l, idx_b), lay.b(l), rec(pl, l, mult_b));
      send(lay.record(l, idx_c), lay.c(l), neg * rec(pl, l, c_factor));
      send(lay.record(l, idx_out), lay.out(l), rec(pl, l, mult_out));
    }
    for (std::size_t j = 1; j < s; ++j) {
      const std::size_t block = lay.step_block(j);
      send(block + step_idx_a, lay.step_a(j), Expr(pl[block + step_mult_a]));
      send(block + step_idx_c, lay.step_c(j), Expr(pl[block + step_mult_c]));
    }
  }

  const auto assert_ext = [&](const Expr& selector, const Ext& value) {
    builder.assert_zero(selector * value.c0);
    builder.assert_zero(selector * value.c1);
  };
  // The sum of run_len n over n in [from, s], on a preprocessed row.
  const auto run_len_sum = [&](auto row, std::size_t from) {
    Expr sum(Goldilocks::zero());
    for (std::size_t n = from; n <= s; ++n) sum = sum + Expr(row[lay.run_len(n)]);
    return sum;
  };

  for (std::size_t l = 0; l < lanes; ++l) {
    const Ext a = ext(ml, lay.a(l)), b = ext(ml, lay.b(l)), c = ext(ml, lay.c(l)), out = ext(ml, lay.out(l));
    const Expr neg = rec(pl, l, neg_real);
    const Expr add_sel = rec(pl, l, sel_add);
    const Expr bool_sel = rec(pl, l, sel_bool_check);
    const Expr mul_add_sel = rec(pl, l, sel_mul_add);
    const Expr horner_sel = rec(pl, l, sel_horner);
    // 1 on a real Mul (neg_real = -1 and no other selector), 0 on padding.
    const Expr mul_sel = -neg - add_sel - bool_sel - mul_add_sel - horner_sel;

    assert_ext(add_sel, a + b - out);
    const Ext ab = mul(a, b);
    assert_ext(mul_sel, ab - out);
    builder.assert_zero(bool_sel * a.c0 * (a.c0 - one));
    builder.assert_zero(bool_sel * a.c1);
    assert_ext(mul_add_sel, ab + c - out);

    // One HornerAcc step in the next row of this lane, fed by this row's out.
    const Ext a_n = ext(mn, lay.a(l)), b_n = ext(mn, lay.b(l)), c_n = ext(mn, lay.c(l)), out_n = ext(mn, lay.out(l));
    const Expr horner_next = rec(pn, l, sel_horner);
    const Ext single_step = mul(out, b_n) + c_n - a_n - out_n;
    if (l != 0) {
      assert_ext(horner_next, single_step);
      continue;
    }

    // Lane 0: packed Horner runs. (The constraint list reads these columns under the other
    // table's names: horner_acc_i = acc_pair i-1, horner_a_k / horner_c_k = step_a / step_c
    // k+1, sel_bool = sel_bool_check, neg_active = neg_real, reads_a / reads_c = the factors.)
    const Ext alpha_sq = ext(ml, lay.alpha_sq());
    const Expr run_here = run_len_sum(pl, 2);
    const Expr run_next = run_len_sum(pn, 2);
    const Expr run_next_3 = run_len_sum(pn, 3);
    const Expr run2_next(pn[lay.run_len(2)]);

    assert_ext(run_here, alpha_sq - mul(b, b));

    // The first two steps of a run in the next row: acc * alpha^2 + (c0 - a0) alpha + c1 - a1.
    const Ext two_steps = mul(out, ext(mn, lay.alpha_sq())) + mul(c_n, b_n) - mul(a_n, b_n) +
                          ext(mn, lay.step_c(1)) - ext(mn, lay.step_a(1));
    const Ext acc_pair0_n = ext(mn, lay.acc_pair(0));
    builder.assert_zero(run2_next * (two_steps.c0 - out_n.c0));
    builder.assert_zero(run_next_3 * (two_steps.c0 - acc_pair0_n.c0));
    builder.assert_zero(run2_next * (two_steps.c1 - out_n.c1));
    builder.assert_zero(run_next_3 * (two_steps.c1 - acc_pair0_n.c1));

    assert_ext(horner_next - run_next, single_step);
    // A Horner step below a padding lane takes accumulator zero.
    const Expr starts_chain = (neg + one) * horner_next;
    assert_ext(starts_chain, out);

    // Runs of n >= 3 steps in this row: acc_pair t carries the accumulator two steps at a time.
    for (std::size_t n = 3; n <= s; ++n) {
      const Expr gate(pl[lay.run_len(n)]);
      Ext acc = ext(ml, lay.acc_pair(0));
      std::size_t done = 2;
      std::size_t slot = 0;
      while (done < n) {
        const Ext a_j = ext(ml, lay.step_a(done)), c_j = ext(ml, lay.step_c(done));
        if (done + 1 == n) {
          assert_ext(gate, mul(acc, b) + c_j - a_j - out);
          done = n;
        } else {
          const Ext a_j1 = ext(ml, lay.step_a(done + 1)), c_j1 = ext(ml, lay.step_c(done + 1));
          const Ext next_acc = mul(acc, alpha_sq) + mul(c_j, b) - mul(a_j, b) + c_j1 - a_j1;
          done += 2;
          const Ext target = done < n ? ext(ml, lay.acc_pair(slot + 1)) : out;
          assert_ext(gate, next_acc - target);
          acc = target;
          ++slot;
        }
      }
    }
  }
}

}  // namespace gq::circuit_air
