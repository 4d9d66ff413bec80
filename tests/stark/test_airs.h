#pragma once
// Small AIRs for the batch STARK tests, written once over the builder like every AIR of the system,
// with the traces that satisfy them.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "air/air.h"
#include "air/symbolic_air_builder.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::stark::test {

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

template <class AB>
constexpr bool is_symbolic = std::is_same_v<AB, air::SymbolicAirBuilder>;

// Columns (a, b, c): (a, b) runs a Fibonacci sequence from the public values (a0, b0) to the
// final b in public value 2, and c = a^3 raises the degree to 3 (two quotient chunks).
struct FibonacciAir : air::AirDefaults {
  std::size_t width() const { return 3; }
  std::size_t num_public_values() const { return 3; }
  std::vector<std::size_t> main_next_row_columns() const { return {0, 1}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto m = b.main();
    const auto l = m.local();
    const auto n = m.next();
    const auto pv = b.public_values();
    const Expr a(l[0]), bb(l[1]), c(l[2]);
    b.when_first_row().assert_eq(a, Expr(pv[0]));
    b.when_first_row().assert_eq(bb, Expr(pv[1]));
    b.when_transition().assert_eq(Expr(n[0]), bb);
    b.when_transition().assert_eq(Expr(n[1]), a + bb);
    b.when_last_row().assert_eq(bb, Expr(pv[2]));
    b.assert_eq(c, a * a * a);
  }

  static Matrix trace(std::size_t height, Goldilocks a0, Goldilocks b0) {
    std::vector<Goldilocks> v;
    Goldilocks a = a0, bb = b0;
    for (std::size_t r = 0; r < height; ++r) {
      v.insert(v.end(), {a, bb, a * a * a});
      const Goldilocks next_b = a + bb;
      a = bb;
      bb = next_b;
    }
    return Matrix(std::move(v), 3);
  }
  static std::vector<Goldilocks> public_values(const Matrix& t) {
    return {t.row_slice(0)[0], t.row_slice(0)[1], t.row_slice(t.height() - 1)[1]};
  }
};

// A fixed program in two preprocessed columns (p0 = row index, p1 = its square); the main
// column x must equal p0 * p1 + p0 of the next row, and y = x * p0. Reads no main column on the
// next row, so its main trace is opened at zeta only.
struct ProgramAir : air::AirDefaults {
  std::size_t height = 8;

  std::size_t width() const { return 2; }
  std::size_t preprocessed_width() const { return 2; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  std::optional<Matrix> preprocessed_trace() const {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < height; ++r) v.insert(v.end(), {Goldilocks(r), Goldilocks(r * r)});
    return Matrix(std::move(v), 2);
  }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto p = b.preprocessed();
    const Expr x(b.main().local()[0]), y(b.main().local()[1]);
    const Expr p0(p.local()[0]), p1(p.local()[1]), p0_next(p.next()[0]);
    b.assert_eq(x, p0 * p1 + p0_next);
    b.assert_eq(y, x * p0);
  }

  Matrix trace() const {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < height; ++r) {
      const Goldilocks p0(r), p1(r * r), p0_next((r + 1) % height);
      const Goldilocks x = p0 * p1 + p0_next;
      v.insert(v.end(), {x, x * p0});
    }
    return Matrix(std::move(v), 2);
  }
};

// The table side of the global bus "bus": values 0 .. height-1 in column 0 (a counter from 0),
// each provided with the use count in column 1.
struct ProducerAir : air::AirDefaults {
  std::size_t width() const { return 2; }
  std::vector<std::size_t> main_next_row_columns() const { return {0}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto m = b.main();
    const Expr v(m.local()[0]), count(m.local()[1]);
    b.when_first_row().assert_zero(v);
    b.when_transition().assert_eq(Expr(m.next()[0]), v + Expr(Goldilocks::one()));
    if constexpr (is_symbolic<AB>) b.register_lookup("bus", v, -count, 0);
  }
};

// The lane side: looks up column 0 and column 1 on "bus" (one registration each) and a local
// lookup pairing column 0 with itself, so that the local side cancels on every row.
struct ConsumerAir : air::AirDefaults {
  std::size_t width() const { return 2; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto l = b.main().local();
    const Expr u(l[0]), w(l[1]);
    b.assert_zero((u - w) * (u - w) * (u - w - Expr(Goldilocks::one())));
    if constexpr (is_symbolic<AB>) {
      const Expr one(Goldilocks::one());
      b.register_lookup("bus", u, one, 1);
      b.register_lookup("bus", w, one, 1);
      b.register_local_lookup({{{u}, one}, {{u}, -one}});
    }
  }
};

// One column that must follow a periodic column of the given values down the trace.
struct PeriodicAir : air::AirDefaults {
  std::vector<Goldilocks> period = {Goldilocks(1), Goldilocks(2), Goldilocks(3), Goldilocks(4)};

  std::size_t width() const { return 1; }
  std::size_t num_periodic_columns() const { return 1; }
  std::vector<std::vector<Goldilocks>> periodic_columns() const { return {period}; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    b.assert_eq(Expr(b.main().local()[0]), Expr(b.periodic_values()[0]));
  }

  Matrix trace(std::size_t height) const {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < height; ++r) v.push_back(period[r % period.size()]);
    return Matrix(std::move(v), 1);
  }
};

// Columns (x, y) with y = x^10: degree 10 gives 16 quotient chunks, more than the blowup of
// some configurations, so the quotient domain is not a prefix of the committed extension there.
struct HighDegreeAir : air::AirDefaults {
  std::size_t width() const { return 2; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto l = b.main().local();
    const Expr x(l[0]), y(l[1]);
    const Expr x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    b.assert_eq(y, x8 * x2);
  }

  static Matrix trace(std::size_t height) {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < height; ++r) {
      const Goldilocks x(r + 2);
      v.insert(v.end(), {x, x.exp_u64(10)});
    }
    return Matrix(std::move(v), 2);
  }
};

// A program read on the current row only, so that its preprocessed trace is opened at zeta alone.
struct CurrentRowProgramAir : air::AirDefaults {
  std::size_t width() const { return 1; }
  std::size_t preprocessed_width() const { return 1; }
  std::vector<std::size_t> main_next_row_columns() const { return {}; }
  std::vector<std::size_t> preprocessed_next_row_columns() const { return {}; }
  std::optional<Matrix> preprocessed_trace() const {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < 8; ++r) v.push_back(Goldilocks(r));
    return Matrix(std::move(v), 1);
  }
  Matrix trace() const {
    std::vector<Goldilocks> v;
    for (std::size_t r = 0; r < 8; ++r) v.push_back(Goldilocks(r * r));
    return Matrix(std::move(v), 1);
  }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const Expr p(b.preprocessed().local()[0]);
    b.assert_eq(Expr(b.main().local()[0]), p * p);
  }
};

// A producer trace for consumer values: counts how often each value 0 .. height-1 is used.
inline Matrix producer_trace(std::size_t height, const Matrix& consumer) {
  std::vector<std::uint64_t> counts(height, 0);
  for (std::size_t r = 0; r < consumer.height(); ++r) {
    for (std::size_t c = 0; c < 2; ++c) ++counts[consumer.row_slice(r)[c].as_canonical_u64()];
  }
  std::vector<Goldilocks> v;
  for (std::size_t r = 0; r < height; ++r) v.insert(v.end(), {Goldilocks(r), Goldilocks(counts[r])});
  return Matrix(std::move(v), 2);
}

// Consumer rows (u, w) with w = u or w = u - 1, values below `range`.
inline Matrix consumer_trace(std::size_t height, std::size_t range) {
  std::vector<Goldilocks> v;
  for (std::size_t r = 0; r < height; ++r) {
    const std::size_t u = (5 * r + 3) % range;
    const std::size_t w = (r % 3 == 0 && u > 0) ? u - 1 : u;
    v.insert(v.end(), {Goldilocks(u), Goldilocks(w)});
  }
  return Matrix(std::move(v), 2);
}

}  // namespace gq::stark::test

namespace gq::stark::test {

// One of the test AIRs, so that a batch can mix them as a batch of circuit tables does.
class AnyTestAir {
 public:
  using Variant =
      std::variant<FibonacciAir, ProgramAir, ProducerAir, ConsumerAir, PeriodicAir, HighDegreeAir>;
  template <class A>
  AnyTestAir(A air) : air_(std::move(air)) {}

  std::size_t width() const {
    return std::visit([](const auto& a) { return a.width(); }, air_);
  }
  std::size_t preprocessed_width() const {
    return std::visit([](const auto& a) { return a.preprocessed_width(); }, air_);
  }
  std::size_t num_public_values() const {
    return std::visit([](const auto& a) { return a.num_public_values(); }, air_);
  }
  std::size_t num_periodic_columns() const {
    return std::visit([](const auto& a) { return a.num_periodic_columns(); }, air_);
  }
  std::vector<std::vector<Goldilocks>> periodic_columns() const {
    return std::visit([](const auto& a) { return a.periodic_columns(); }, air_);
  }
  std::vector<std::size_t> main_next_row_columns() const {
    return std::visit([](const auto& a) { return a.main_next_row_columns(); }, air_);
  }
  std::optional<Matrix> preprocessed_trace() const {
    return std::visit([](const auto& a) { return a.preprocessed_trace(); }, air_);
  }
  template <class AB>
  void eval(AB& b) const {
    // By the index rather than through std::visit, whose throwing path (a variant without a
    // value) the quotient's kernel files would compile as well.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((air_.index() == I ? std::get_if<I>(&air_)->eval(b) : void()), ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>());
  }

 private:
  Variant air_;
};

}  // namespace gq::stark::test

// The batch prover, common data and verifier over the test AIRs, in both table configurations,
// are built once (test_batch_instantiations.cpp) for the suites that link that file, which then
// see GQ_STARK_TEST_BATCHES_INSTANTIATED; any other suite builds them where it uses them.
#if defined(GQ_STARK_TEST_BATCHES_INSTANTIATED)
#include "stark/batch_instantiation.h"
#include "stark/batch_stark_configs.h"
GQ_STARK_BATCH_TEMPLATES(extern, gq::stark::Tip5TablesConfig, gq::stark::test::AnyTestAir)
GQ_STARK_BATCH_TEMPLATES(extern, gq::stark::Blake3TablesConfig, gq::stark::test::AnyTestAir)
#endif
