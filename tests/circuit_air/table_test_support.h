#pragma once
// Helpers shared by the table AIR tests: running an AIR through each builder, checking a trace
// row by row, and comparing the folders with the recorded expressions.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "air/air.h"
#include "air/air_eval_kernels.h"
#include "air/expression_evaluation.h"
#include "air/expression_format.h"
#include "air/lookup.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/check.h"
#include "support/kernels_under_test.h"

namespace gq::circuit_air::test {

using field::BinomialExtension;
using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

// The AIR's symbolic run on a builder of its own sizes.
template <class A>
air::SymbolicAirBuilder symbolic_run(const A& a) {
  air::SymbolicAirBuilder b(air::air_symbolic_sizes(a));
  a.eval(b);
  return b;
}

// The constraint values of row r of a trace (the next row of the last row is row 0); the
// preprocessed matrix may be empty (width 0).
template <class A>
std::vector<Goldilocks> row_constraint_values(const A& a, const Matrix& main, const Matrix& prep,
                                              std::span<const Goldilocks> public_values, std::size_t r) {
  const std::size_t h = main.height();
  const std::size_t next = (r + 1) % h;
  std::vector<Goldilocks> main_window, prep_window;
  for (std::size_t row : {r, next}) {
    const auto m = main.row_slice(row);
    main_window.insert(main_window.end(), m.begin(), m.end());
    if (prep.width() != 0) {
      const auto p = prep.row_slice(row);
      prep_window.insert(prep_window.end(), p.begin(), p.end());
    }
  }
  air::ProverFolderInputs<Goldilocks> in;
  in.main_view = main_window;
  in.main_width = main.width();
  in.preprocessed_view = prep_window;
  in.preprocessed_width = prep.width();
  in.public_values = public_values;
  in.is_first_row = Goldilocks(r == 0 ? 1 : 0);
  in.is_last_row = Goldilocks(r + 1 == h ? 1 : 0);
  in.is_transition = Goldilocks(r + 1 < h ? 1 : 0);
  std::vector<Goldilocks> values(symbolic_run(a).constraints().size());
  air::ProverFolder<Goldilocks> folder(in, values, {});
  a.eval(folder);
  GQ_CHECK(folder.base_count() == values.size(), "a table asserts its recorded constraints");
  return values;
}

struct Violation {
  std::size_t row = 0;
  std::size_t constraint = 0;
  friend bool operator==(const Violation&, const Violation&) = default;
};

inline void PrintTo(const Violation& v, std::ostream* os) { *os << "(row " << v.row << ", constraint " << v.constraint << ")"; }

// Every (row, constraint) whose value is not zero.
template <class A>
std::vector<Violation> violations(const A& a, const Matrix& main, const Matrix& prep,
                                  std::span<const Goldilocks> public_values = {}) {
  std::vector<Violation> out;
  for (std::size_t r = 0; r < main.height(); ++r) {
    const auto values = row_constraint_values(a, main, prep, public_values, r);
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!values[i].is_zero()) out.push_back({r, i});
  }
  return out;
}

// Random windows: the scalar prover folder, the packed one through every evaluation kernel this
// program compares, and the verifier folder give what the recorded expressions give on the same
// values.
template <class A>
void expect_folders_match_symbolic(const A& a, std::uint64_t seed, int trials = 4) {
  std::mt19937_64 rng(seed);
  const air::SymbolicAirBuilder symbolic = symbolic_run(a);
  const auto constraints = symbolic.constraints();
  ASSERT_TRUE(symbolic.ext_constraints().empty());
  const std::size_t mw = a.width(), pw = a.preprocessed_width(), np = a.num_public_values();
  const auto random_values = [&](std::size_t n) {
    std::vector<Goldilocks> v(n);
    for (auto& x : v) x = Goldilocks(rng());
    return v;
  };
  // Eight points: whole groups of every kernel's lanes.
  constexpr std::size_t points = 8;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(trial);
    std::array<std::vector<Goldilocks>, points> mains, preps;
    const std::vector<Goldilocks> publics = random_values(np);
    std::vector<air::ProverFolderInputs<Goldilocks>> inputs;
    std::vector<air::PointConstraintValues> expected;
    for (std::size_t l = 0; l < points; ++l) {
      mains[l] = random_values(2 * mw);
      preps[l] = random_values(2 * pw);
      air::ProverFolderInputs<Goldilocks> in;
      in.main_view = mains[l];
      in.main_width = mw;
      in.preprocessed_view = preps[l];
      in.preprocessed_width = pw;
      in.public_values = publics;
      in.is_first_row = Goldilocks(rng());
      inputs.push_back(in);
      air::PointConstraintValues v{std::vector<Goldilocks>(constraints.size()), {}};
      air::ProverFolder<Goldilocks> folder(in, v.base, {});
      a.eval(folder);
      ASSERT_EQ(folder.base_count(), constraints.size());
      for (std::size_t i = 0; i < constraints.size(); ++i)
        ASSERT_EQ(v.base[i], air::evaluate(constraints[i], folder)) << "constraint " << i;
      expected.push_back(std::move(v));
    }
    for (const air::AirEvalKernel<A>* kernel : gq::test::kernels_under_test(air::air_eval_kernels<A>())) {
      SCOPED_TRACE(kernel->name);
      const std::vector<air::PointConstraintValues> got =
          air::evaluate_points(*kernel, a, std::span(std::as_const(inputs)), {}, {constraints.size(), 0});
      ASSERT_EQ(got.size(), points);
      for (std::size_t l = 0; l < points; ++l) ASSERT_EQ(got[l], expected[l]) << "point " << l;
    }

    const auto random_ext = [&](std::size_t n) {
      std::vector<BinomialExtension> v;
      for (std::size_t i = 0; i < n; ++i) v.emplace_back(Goldilocks(rng()), Goldilocks(rng()));
      return v;
    };
    const auto main_ext = random_ext(2 * mw), prep_ext = random_ext(2 * pw);
    air::VerifierFolderInputs vin;
    vin.main_local = std::span(main_ext).first(mw);
    vin.main_next = std::span(main_ext).subspan(mw);
    vin.preprocessed_local = std::span(prep_ext).first(pw);
    vin.preprocessed_next = std::span(prep_ext).subspan(pw);
    vin.public_values = publics;
    vin.is_first_row = random_ext(1)[0];
    vin.alpha = random_ext(1)[0];
    air::VerifierFolder verifier(vin);
    a.eval(verifier);
    BinomialExtension folded = BinomialExtension::zero();
    for (const auto& c : constraints) folded = folded * vin.alpha + air::evaluate(c, verifier);
    EXPECT_EQ(verifier.accumulator(), folded);
  }
}

// FNV-1a over the renderings of every constraint and lookup of a symbolic run: a fingerprint of
// the exact expression shapes.
inline std::uint64_t shape_fingerprint(const air::SymbolicAirBuilder& b) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto feed = [&](const std::string& s) {
    for (unsigned char ch : s) h = (h ^ ch) * 0x100000001b3ULL;
    h = (h ^ 0xff) * 0x100000001b3ULL;
  };
  for (const auto& c : b.constraints()) feed(air::to_string(c));
  for (const auto& l : b.lookup_interactions()) {
    feed(l.name);
    for (const auto& e : l.elements) feed(air::to_string(e));
    feed(air::to_string(l.multiplicity));
    feed(std::to_string(l.weight));
  }
  return h;
}

}  // namespace gq::circuit_air::test
