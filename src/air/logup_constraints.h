#pragma once
// The LogUp constraints of an AIR's lookups, and the evaluation of an AIR together with them.
//
// For n >= 1 lookups the permutation trace has n + 1 extension columns: column 0 the running sum
// s, column 1 + c the fraction sum h_c of the lookup in slot c. Per lookup with tuples
// t_1 .. t_k, multiplicities m_1 .. m_k and challenge pair (a, b) = (challenges[2c],
// challenges[2c + 1]), with fingerprints f_i = a - Horner_b(t_i), D = prod f_i and
// N = sum_i m_i prod_(j != i) f_j, the constraint D * h_c - N holds on every row (h_c = 0 when
// k = 0). Then, with H the sum of the h_c and P the instance's one permutation value (its lookup
// terminal), three closing constraints: is_first_row * s, is_transition * (s' - s - H),
// is_last_row * (P - s - H). So s starts at 0, grows by each row's H, and P is the sum of all
// fractions. All n + 3 constraints are extension-field constraints emitted after the AIR's own.
//
// The same code runs on every builder. On the symbolic builder the trees are built exactly in
// this order, with the folding arithmetic, because their shape is what degree inference and the
// recursion circuits see: all fingerprints (acc := e + acc * b from the constant 0, then a - acc),
// then the prefix products from the constant 1, then the suffix products (suf_i = suf_(i+1) * f_i
// from the constant 1), then the numerator from the constant 0
// (acc := acc + (m_i * pre_i) * suf_(i+1)), then (pre_k * h) - numerator. On numeric builders the
// same values are computed without inversions and with fewer products (`numeric_lookup_constraint`).

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "air/expression_evaluation.h"
#include "air/lookup.h"
#include "air/symbolic_air_builder.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "platform/check.h"
#include "platform/inline.h"

namespace gq::air {

namespace detail {

// Out of line: the evaluation is compiled into every kernel file, its message's formatting once.
[[noreturn]] void permutation_values_count_mismatch(std::size_t expected, std::size_t got);

template <class AB>
void check_permutation_values_count(const AB& builder, std::size_t expected) {
  const std::size_t got = builder.permutation_values().size();
  if (got != expected) [[unlikely]]
    permutation_values_count_mismatch(expected, got);
}

// The lookup constraint of one lookup on the symbolic builder, built node by node.
inline SymbolicExpressionExt symbolic_lookup_constraint(const std::vector<std::vector<SymbolicExpressionExt>>& tuples,
                                                        const std::vector<SymbolicExpressionExt>& multiplicities,
                                                        const SymbolicExpressionExt& a, const SymbolicExpressionExt& b,
                                                        const SymbolicExpressionExt& h) {
  using E = SymbolicExpressionExt;
  const E zero{};
  const E one{field::Goldilocks::one()};
  const std::size_t k = tuples.size();
  std::vector<E> fingerprints = logup_denominators<E>(tuples, a, b);
  std::vector<E> prefix{one};
  prefix.reserve(k + 1);
  for (std::size_t i = 0; i < k; ++i) prefix.push_back(E::mul(prefix[i], fingerprints[i]));
  std::vector<E> suffix(k + 1, one);
  for (std::size_t i = k; i-- > 0;) suffix[i] = E::mul(suffix[i + 1], fingerprints[i]);
  E numerator = zero;
  for (std::size_t i = 0; i < k; ++i) {
    numerator = E::add(std::move(numerator), E::mul(E::mul(multiplicities[i], prefix[i]), suffix[i + 1]));
  }
  return E::sub(E::mul(prefix[k], h), std::move(numerator));
}

// The value of a lookup's element or multiplicity. A column of the main trace, the common case,
// is read from the window the caller took once per lookup, with the checks and the value of
// `evaluate`; anything else goes to `evaluate`.
template <class AB, class Window>
GQ_ALWAYS_INLINE inline typename AB::Expr lookup_value(const SymbolicExpression& e, const AB& builder,
                                                       const Window& main) {
  using Expr = typename AB::Expr;
  if (const SymbolicVariable* v = e.as_variable(); v != nullptr && v->kind == VariableKind::Main) {
    GQ_CHECK(v->offset <= 1, "expressions cannot span more than two rows");
    const auto row = v->offset == 0 ? main.local() : main.next();
    GQ_CHECK(v->index < row.size(), "main column index out of bounds");
    return Expr(row[v->index]);
  }
  return evaluate(e, builder);
}

// The fingerprint a - Horner_b(t) of one tuple on a numeric builder; the first element, a base
// value, meets b in a base-by-extension product.
template <class AB, class Window>
typename AB::ExprExt numeric_fingerprint(const AB& builder, const Window& main,
                                         const std::vector<SymbolicExpression>& tuple, const typename AB::ExprExt& a,
                                         const typename AB::ExprExt& b) {
  using ExprExt = typename AB::ExprExt;
  if (tuple.empty()) return a;
  const typename AB::Expr first = lookup_value(tuple[0], builder, main);
  if (tuple.size() == 1) return a - first;
  ExprExt acc = b * first + lookup_value(tuple[1], builder, main);
  for (std::size_t j = 2; j < tuple.size(); ++j) acc = acc * b + lookup_value(tuple[j], builder, main);
  return a - acc;
}

// x0 * y0 + x1 * y1 with one reduction, on the scalar field or a packed lane type.
template <class F>
GQ_ALWAYS_INLINE inline F sum_of_two_products_of(const F& x0, const F& y0, const F& x1, const F& y1) {
  if constexpr (std::is_same_v<F, field::Goldilocks>) {
    return field::sum_of_two_products(x0, y0, x1, y1);
  } else {
    return F::sum_of_two_products(x0, y0, x1, y1);
  }
}

// Whether the builder's extension values are BinomialExtensionOf its base values, so that a
// fingerprint a - x of a one-element tuple has a base value x (not so on the verifier's folder,
// whose base values are extension values).
template <class AB>
inline constexpr bool has_base_lanes =
    std::is_same_v<typename AB::ExprExt, field::BinomialExtensionOf<typename AB::Expr>>;

// Whether every tuple of the lookup has one element: its fingerprints are then all a - x_i with
// base values x_i. Out of line: one copy, not one per kernel file.
bool single_element_tuples(const Lookup& lookup);

// D * h - N of `numeric_lookup_constraint` for k >= 2 one-element tuples, in fewer products.
// Every value met is a polynomial in a with base coefficients, and a satisfies
// a^2 = t1 a + t0 (t1 = 2 a0 its trace, t0 = 7 a1^2 - a0^2 minus its norm), so each is held as
// s0 + s1 a and a product by a fingerprint a - x stays in that form with base products only:
//   (s0 + s1 a)(a - x) = (s1 t0 - s0 x) + (s0 + s1 (t1 - x)) a,
// three products and two reductions where an extension product takes five and three. A
// multiplicity that is the constant 1 costs no product. Only D and N go back to the basis
// (1, X) at the end: the same field values as the extension arithmetic.
template <class AB>
typename AB::ExprExt single_element_lookup_constraint(const AB& builder, const Lookup& lookup,
                                                      const typename AB::ExprExt& a,
                                                      const typename AB::ExprExt& h) {
  using Expr = typename AB::Expr;
  using ExprExt = typename AB::ExprExt;
  const std::size_t k = lookup.elements.size();
  const Expr t1 = a.c0 + a.c0;
  const Expr t0 = sum_of_two_products_of(a.c1 * Expr(field::Goldilocks(ExprExt::W)), a.c1, -a.c0, a.c0);
  const auto main = builder.main();
  // D = u + v a, N = p + q a, from D = a - x_0 and N = m_0.
  Expr u = -lookup_value(lookup.elements[0][0], builder, main);
  Expr v(field::Goldilocks::one());
  Expr p = lookup_value(lookup.multiplicities[0], builder, main);
  Expr q(field::Goldilocks::zero());
  for (std::size_t i = 1; i < k; ++i) {
    const Expr x = lookup_value(lookup.elements[i][0], builder, main);
    const Expr neg_x = -x;
    const Expr g = t1 - x;
    // N := N f + m D, then D := D f.
    Expr np = sum_of_two_products_of(q, t0, p, neg_x);
    Expr nq = p + q * g;
    const SymbolicExpression& m = lookup.multiplicities[i];
    if (m.is_one_constant()) {
      np = np + u;
      nq = nq + v;
    } else {
      const Expr mv = lookup_value(m, builder, main);
      np = np + mv * u;
      nq = nq + mv * v;
    }
    const Expr nu = sum_of_two_products_of(v, t0, u, neg_x);
    v = u + v * g;
    u = nu;
    p = np;
    q = nq;
  }
  const ExprExt d(u + v * a.c0, v * a.c1);
  const ExprExt n(p + q * a.c0, q * a.c1);
  return d * h - n;
}

// The lookup constraint value D * h - N on a numeric builder. The fractions m_i / f_i are summed
// as one fraction N / D, a tuple at a time (N / D + m / f = (N f + m D) / (D f)), which ends on
// D = prod f_i and N = sum_i m_i prod_(j != i) f_j with two extension products per tuple instead
// of the prefix and suffix products of the symbolic form: the same field values.
template <class AB>
typename AB::ExprExt numeric_lookup_constraint(const AB& builder, const Lookup& lookup,
                                               const typename AB::ExprExt& a, const typename AB::ExprExt& b,
                                               const typename AB::ExprExt& h) {
  using ExprExt = typename AB::ExprExt;
  const std::size_t k = lookup.elements.size();
  if (k == 0) return h;
  if constexpr (has_base_lanes<AB>) {
    if (k >= 2 && single_element_tuples(lookup)) return single_element_lookup_constraint(builder, lookup, a, h);
  }
  const auto main = builder.main();
  ExprExt d = numeric_fingerprint(builder, main, lookup.elements[0], a, b);
  const typename AB::Expr m0 = lookup_value(lookup.multiplicities[0], builder, main);
  if (k == 1) return d * h - m0;
  // The first numerator is the base value m_0: a base-by-extension product.
  ExprExt f = numeric_fingerprint(builder, main, lookup.elements[1], a, b);
  ExprExt n = f * m0 + d * lookup_value(lookup.multiplicities[1], builder, main);
  d = d * f;
  for (std::size_t i = 2; i < k; ++i) {
    f = numeric_fingerprint(builder, main, lookup.elements[i], a, b);
    n = n * f + d * lookup_value(lookup.multiplicities[i], builder, main);
    d = d * f;
  }
  return d * h - n;
}

}  // namespace detail

// Appends the n + 3 LogUp constraints of `lookups` (n >= 1) to the builder.
template <class AB>
void eval_logup_constraints(AB& builder, std::span<const Lookup> lookups) {
  using ExprExt = typename AB::ExprExt;
  constexpr bool symbolic = std::is_same_v<AB, SymbolicAirBuilder>;
  detail::check_permutation_values_count(builder, 1);
  const auto challenges = builder.permutation_challenges();
  for (const Lookup& lookup : lookups) {
    GQ_CHECK(lookup.elements.size() == lookup.multiplicities.size(),
             "Mismatched lengths: elements and multiplicities must have same length");
    const std::size_t c = lookup.column;
    ExprExt constraint;
    if constexpr (symbolic) {
      std::vector<std::vector<ExprExt>> tuples;
      tuples.reserve(lookup.elements.size());
      for (const std::vector<SymbolicExpression>& tuple : lookup.elements) {
        std::vector<ExprExt> values;
        values.reserve(tuple.size());
        for (const SymbolicExpression& e : tuple) values.emplace_back(evaluate(e, builder));
        tuples.push_back(std::move(values));
      }
      std::vector<ExprExt> multiplicities;
      multiplicities.reserve(lookup.multiplicities.size());
      for (const SymbolicExpression& m : lookup.multiplicities) multiplicities.emplace_back(evaluate(m, builder));
      const auto window = builder.permutation();
      GQ_CHECK(challenges.size() >= 2 * c + 2, "Insufficient permutation challenges");
      GQ_CHECK(1 + c < window.local().size(), "Permutation trace has insufficient width");
      constraint = detail::symbolic_lookup_constraint(tuples, multiplicities, ExprExt(challenges[2 * c]),
                                                      ExprExt(challenges[2 * c + 1]), ExprExt(window.local()[1 + c]));
    } else {
      const auto window = builder.permutation();
      GQ_CHECK(challenges.size() >= 2 * c + 2, "Insufficient permutation challenges");
      GQ_CHECK(1 + c < window.local().size(), "Permutation trace has insufficient width");
      constraint = detail::numeric_lookup_constraint(builder, lookup, ExprExt(challenges[2 * c]),
                                                     ExprExt(challenges[2 * c + 1]), ExprExt(window.local()[1 + c]));
    }
    builder.assert_zero_ext(std::move(constraint));
  }
  const auto window = builder.permutation();
  GQ_CHECK(window.local().size() > lookups.size(), "Permutation trace has insufficient width");
  GQ_CHECK(!window.next().empty(), "Permutation trace has insufficient width");
  const ExprExt s(window.local()[0]);
  const ExprExt s_next(window.next()[0]);
  ExprExt total_h{};
  for (const Lookup& lookup : lookups) total_h = std::move(total_h) + ExprExt(window.local()[1 + lookup.column]);
  const ExprExt terminal(builder.permutation_values()[0]);
  builder.when_first_row().assert_zero_ext(s);
  builder.when_transition().assert_zero_ext((s_next - s) - total_h);
  builder.when_last_row().assert_zero_ext((terminal - s) - total_h);
}

// Runs an AIR's own constraints on the builder (its `eval` template, or the matching operation
// of a boxed AIR).
template <class A, class AB>
void eval_air(const A& air, AB& builder) {
  air.eval(builder);
}

// The AIR's constraints, then the LogUp constraints of its lookups. Without lookups the builder
// must carry no permutation value ("permutation values count mismatch").
template <class A, class AB>
void eval_air_with_lookups(const A& air, AB& builder, std::span<const Lookup> lookups) {
  eval_air(air, builder);
  if (lookups.empty()) {
    detail::check_permutation_values_count(builder, 0);
    return;
  }
  eval_logup_constraints(builder, lookups);
}

}  // namespace gq::air
