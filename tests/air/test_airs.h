#pragma once
// Small AIRs written for the tests of this folder.

#include <cstddef>
#include <random>
#include <type_traits>
#include <vector>

#include "air/air.h"
#include "air/lookup.h"
#include "air/symbolic_air_builder.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::air::test {

// Five main columns a, b, c, d, e, one preprocessed column k and two public values, with
// constraints of degree 0 to 5, selectors, filtered and folded assertions:
//   first row:   a = pub0                    (degree 2)
//   transition:  a' = a + b                  (degree 1)
//                b is boolean                (degree 2)
//                c = a^3                     (degree 3)
//   when b:      e = a^3                     (degree 4)
//                d = a^5                     (degree 5)
//   last row:    a = pub1                    (degree 2)
//   transition:  k' = k + 1                  (degree 1)
//                2 pub0 = pub0 + pub0        (degree 0)
//   when 0:      a = 0                       (folds to the constant 0)
struct DegreeAir {
  static constexpr std::size_t main_columns = 5;
  static constexpr std::size_t preprocessed_columns = 1;
  static constexpr std::size_t public_values = 2;

  std::size_t width() const { return main_columns; }
  std::size_t preprocessed_width() const { return preprocessed_columns; }
  std::optional<field::RowMajorMatrix<field::Goldilocks>> preprocessed_trace() const { return std::nullopt; }
  std::size_t num_public_values() const { return public_values; }
  std::size_t num_periodic_columns() const { return 0; }
  std::vector<std::vector<field::Goldilocks>> periodic_columns() const { return {}; }
  std::vector<std::size_t> main_next_row_columns() const { return {0}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto main = b.main();
    const auto local = main.local();
    const auto next = main.next();
    const auto pre = b.preprocessed();
    const auto pub = b.public_values();
    const Expr a = Expr(local[0]);
    const Expr bit = Expr(local[1]);
    const Expr c = Expr(local[2]);
    b.when_first_row().assert_eq(a, pub[0]);
    b.when_transition().assert_eq(next[0], a + bit);
    b.assert_bool(bit);
    b.assert_eq(c, a * a * a);
    b.when(bit).assert_eq(local[4], a * a * a);
    b.assert_eq(local[3], a * a * a * a * a);
    b.when_last_row().assert_eq(a, pub[1]);
    b.when_transition().assert_eq(pre.next()[0], Expr(pre.local()[0]) + Expr(field::Goldilocks::one()));
    b.assert_eq(Expr(pub[0]) * Expr(field::Goldilocks(2)), Expr(pub[0]) + Expr(pub[0]));
    b.when(Expr(field::Goldilocks::zero())).assert_zero(a);
  }
};

// A table of the values 0 .. h-1 with use counts, on two global buses:
//   columns v, m, w, m2;  first row v = 0, transition v' = v + 1, w = v^2;
//   "range"  sends (v)    with multiplicity -m  (weight 0),
//   "square" sends (v, w) with multiplicity -m2 (weight 0).
struct ProducerAir : AirDefaults {
  std::size_t width() const { return 4; }
  std::vector<std::size_t> main_next_row_columns() const { return {0}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto local = b.main().local();
    const auto next = b.main().next();
    b.when_first_row().assert_zero(local[0]);
    b.when_transition().assert_eq(next[0], Expr(local[0]) + Expr(field::Goldilocks::one()));
    b.assert_eq(local[2], Expr(local[0]) * Expr(local[0]));
    if constexpr (std::is_same_v<AB, SymbolicAirBuilder>) {
      b.register_lookup("range", Expr(local[0]), -Expr(local[1]), 0);
      b.register_lookup("square", std::vector<Expr>{local[0], local[2]}, -Expr(local[3]), 0);
    }
  }
};

// Uses of the producer's table and a local permutation argument:
//   columns x, s, y, z, q;  s is boolean, q = x^2;
//   local lookup: (y) with multiplicity 1 and (z on the next row) with multiplicity -1, so the
//   column z must be a permutation of the column y;
//   "range" receives (x) with multiplicity s (weight 1), "square" receives (x, q) with
//   multiplicity s (weight 1).
struct ConsumerAir : AirDefaults {
  std::size_t width() const { return 5; }
  std::vector<std::size_t> main_next_row_columns() const { return {3}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto local = b.main().local();
    const auto next = b.main().next();
    b.assert_bool(local[1]);
    b.assert_eq(local[4], Expr(local[0]) * Expr(local[0]));
    if constexpr (std::is_same_v<AB, SymbolicAirBuilder>) {
      b.register_local_lookup({{{Expr(local[2])}, Expr(field::Goldilocks::one())},
                               {{Expr(next[3])}, Expr(field::Goldilocks::neg_one())}});
      b.register_lookup("range", Expr(local[0]), Expr(local[1]), 1);
      b.register_lookup("square", std::vector<Expr>{local[0], local[4]}, Expr(local[1]), 1);
    }
  }
};

inline field::BinomialExtension random_ext(std::mt19937_64& rng) {
  return {field::Goldilocks(rng()), field::Goldilocks(rng())};
}

// The lookups an AIR declares, as the prover collects them.
template <class A>
std::vector<Lookup> lookups_of(const A& air) {
  SymbolicAirBuilder b(air_symbolic_sizes(air));
  air.eval(b);
  return collect_air_lookups(b.lookup_interactions(), b.local_lookups());
}

}  // namespace gq::air::test
