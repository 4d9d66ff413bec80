#pragma once
// Small traces and evaluators for the chip tests.
//
// `MiniTrace` is a handful of 2478-column rows; row r is evaluated as the trace's row r with the
// next row r + 1 (row 0 after the last) and the selectors of a trace of that height. Each chip is
// run on such a row with every builder: the scalar prover folder, the packed one through every
// evaluation kernel the host runs, the verifier folder
// (extension values, folded with alpha) and the symbolic builder, whose recorded constraints are
// evaluated on the row; the tests compare them. `fingerprint` digests a chip's symbolic
// constraints (count, degree and the full pre-order rendering of each), so any change of shape
// shows.

#include <blake3.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "aipow_zk/composite_layout.h"
#include "air/air_eval_kernels.h"
#include "air/expression_evaluation.h"
#include "air/expression_format.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/trace_row.h"
#include "air/verifier_folder.h"
#include "field/binomial_extension.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"
#include "platform/hex.h"
#include "support/kernels_under_test.h"

namespace gq::aipow_zk::chips::test {

using field::BinomialExtension;
using field::Goldilocks;

inline constexpr std::size_t width = composite_width;

// A few composite rows; `matrix` is the trace the writers of the AI-PoW circuit write into.
struct MiniTrace {
  explicit MiniTrace(std::size_t rows)
      : matrix(field::RowMajorMatrix<Goldilocks>::zeros(rows, width)), height(rows) {}

  Goldilocks& at(std::size_t row, std::size_t c) { return matrix.get(row, c); }
  Goldilocks at(std::size_t row, std::size_t c) const { return matrix.get(row, c); }
  void set(std::size_t row, std::size_t c, std::uint64_t v) { at(row, c) = Goldilocks(v); }
  void set_signed(std::size_t row, std::size_t c, std::int64_t v) { at(row, c) = Goldilocks::from_i64(v); }
  // 32 bit cells from column c, least significant first.
  void set_bits(std::size_t row, std::size_t c, std::uint32_t word) {
    for (std::size_t i = 0; i < 32; ++i) set(row, c + i, (word >> i) & 1u);
  }
  std::span<const Goldilocks> row(std::size_t r) const { return matrix.row_slice(r); }
  std::size_t next_row(std::size_t r) const { return (r + 1) % height; }

  field::RowMajorMatrix<Goldilocks> matrix;
  std::size_t height;
};

inline const std::vector<Goldilocks>& zero_preprocessed() {
  static const std::vector<Goldilocks> v(2 * program_width, Goldilocks::zero());
  return v;
}
inline const std::vector<Goldilocks>& zero_publics() {
  static const std::vector<Goldilocks> v(public_values_count, Goldilocks::zero());
  return v;
}

inline air::TraceRow trace_row(const MiniTrace& t, std::size_t r) {
  const auto pre = std::span<const Goldilocks>(zero_preprocessed());
  return air::TraceRow(t.row(r), t.row(t.next_row(r)), pre.first(program_width), pre.last(program_width),
                       zero_publics(), r, t.height);
}

// The scalar prover folder's inputs of row r (the windows in `main` and `pre`, which must live as
// long as the inputs).
inline air::ProverFolderInputs<Goldilocks> row_inputs(const MiniTrace& t, std::size_t r, std::vector<Goldilocks>& main) {
  main.resize(2 * width);
  std::copy_n(t.row(r).begin(), width, main.begin());
  std::copy_n(t.row(t.next_row(r)).begin(), width, main.begin() + width);
  const air::TraceRow sel = trace_row(t, r);
  air::ProverFolderInputs<Goldilocks> in;
  in.main_view = main;
  in.main_width = width;
  in.preprocessed_view = zero_preprocessed();
  in.preprocessed_width = program_width;
  in.public_values = zero_publics();
  in.is_first_row = sel.is_first_row();
  in.is_last_row = sel.is_last_row();
  in.is_transition = sel.is_transition();
  return in;
}

// The chip's constraint values on row r, through the scalar prover folder.
template <class Chip>
std::vector<Goldilocks> eval_scalar(const MiniTrace& t, std::size_t r) {
  std::vector<Goldilocks> main;
  const air::ProverFolderInputs<Goldilocks> in = row_inputs(t, r, main);
  std::vector<Goldilocks> base(Chip::num_constraints);
  air::ProverFolder<Goldilocks> folder(in, base, {});
  Chip::eval(folder);
  EXPECT_EQ(folder.base_count(), Chip::num_constraints);
  return base;
}

// The values of the given rows through every evaluation kernel this program compares
// (air/air_eval_kernels.h, support/kernels_under_test.h), row by row: entry k of the result holds
// kernel k's, the rows repeated to whole groups of its lanes.
template <class Chip>
std::vector<std::vector<air::PointConstraintValues>> eval_kernels(const MiniTrace& t, std::span<const std::size_t> rows) {
  std::vector<std::vector<Goldilocks>> mains(8);
  std::vector<air::ProverFolderInputs<Goldilocks>> points;
  for (std::size_t p = 0; p < 8; ++p) points.push_back(row_inputs(t, rows[p % rows.size()], mains[p]));
  std::vector<std::vector<air::PointConstraintValues>> out;
  for (const air::AirEvalKernel<Chip>* kernel : gq::test::kernels_under_test(air::air_eval_kernels<Chip>())) {
    out.push_back(air::evaluate_points(*kernel, Chip{}, std::span(std::as_const(points)).first(kernel->lanes), {},
                                       {Chip::num_constraints, 0}));
  }
  return out;
}

// The verifier folder's accumulator on row r (base values embedded in the extension).
template <class Chip>
BinomialExtension eval_verifier(const MiniTrace& t, std::size_t r, const BinomialExtension& alpha) {
  std::vector<BinomialExtension> local(width), next(width);
  for (std::size_t c = 0; c < width; ++c) {
    local[c] = BinomialExtension(t.at(r, c));
    next[c] = BinomialExtension(t.at(t.next_row(r), c));
  }
  static const std::vector<BinomialExtension> pre(program_width, BinomialExtension::zero());
  const air::TraceRow sel = trace_row(t, r);
  air::VerifierFolderInputs in;
  in.main_local = local;
  in.main_next = next;
  in.preprocessed_local = pre;
  in.preprocessed_next = pre;
  in.public_values = zero_publics();
  in.is_first_row = BinomialExtension(sel.is_first_row());
  in.is_last_row = BinomialExtension(sel.is_last_row());
  in.is_transition = BinomialExtension(sel.is_transition());
  in.alpha = alpha;
  air::VerifierFolder folder(in);
  Chip::eval(folder);
  return folder.accumulator();
}

// The chip's symbolic constraints (recorded once per chip).
template <class Chip>
const std::vector<air::SymbolicExpression>& symbolic_constraints() {
  static const std::vector<air::SymbolicExpression> constraints = [] {
    air::SymbolicAirBuilder builder(
        air::SymbolicBuilderSizes{program_width, width, public_values_count, 0, 0, 0, 0});
    Chip::eval(builder);
    return builder.take_constraints();
  }();
  return constraints;
}

// The symbolic constraints evaluated on row r.
template <class Chip>
std::vector<Goldilocks> eval_symbolic(const MiniTrace& t, std::size_t r) {
  const air::TraceRow row = trace_row(t, r);
  std::vector<Goldilocks> out;
  for (const air::SymbolicExpression& e : symbolic_constraints<Chip>()) out.push_back(air::evaluate(e, row));
  return out;
}

// Indices of the non-zero values.
inline std::vector<std::size_t> nonzero(const std::vector<Goldilocks>& values) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!values[i].is_zero()) out.push_back(i);
  return out;
}

// The first row whose constraint values are not all zero, as "row R: constraints [...]", or "".
template <class Chip>
std::string first_failure(const MiniTrace& t) {
  for (std::size_t r = 0; r < t.height; ++r) {
    std::vector<std::size_t> bad = nonzero(eval_scalar<Chip>(t, r));
    if (!bad.empty()) {
      if (bad.size() > 8) bad.resize(8);
      return fmt::format("row {}: constraints {}", r, fmt::join(bad, " "));
    }
  }
  return "";
}

// One cell set to `value`, and the constraints that must then fail on row `evaluated` (the
// tampered row, or the row whose transition leads into it); an empty list: none may fail.
struct CellTamper {
  const char* name;
  std::size_t row;
  std::size_t column;
  std::uint64_t value;
  std::size_t evaluated;
  std::vector<std::size_t> failing;
};

template <class Chip>
void expect_tamperings(const MiniTrace& honest, std::span<const CellTamper> cases) {
  for (const CellTamper& c : cases) {
    SCOPED_TRACE(c.name);
    MiniTrace t = honest;
    t.set(c.row, c.column, c.value);
    EXPECT_EQ(nonzero(eval_scalar<Chip>(t, c.evaluated)), c.failing);
  }
}

struct Fingerprint {
  std::size_t count = 0;
  std::size_t max_degree = 0;
  std::string digest;  // BLAKE3 of the degree and rendering of every constraint, in order
};

// The fingerprint of a list of constraints, in order.
inline Fingerprint fingerprint_of(std::span<const air::SymbolicExpression> constraints) {
  Fingerprint f;
  blake3_hasher h;
  blake3_hasher_init(&h);
  for (const air::SymbolicExpression& e : constraints) {
    const std::string line = fmt::format("{} {}\n", e.degree_multiple(), air::to_string(e));
    blake3_hasher_update(&h, line.data(), line.size());
    f.max_degree = std::max(f.max_degree, e.degree_multiple());
    ++f.count;
  }
  std::array<std::uint8_t, 32> out{};
  blake3_hasher_finalize(&h, out.data(), out.size());
  f.digest = platform::hex_encode(out);
  return f;
}

template <class Chip>
Fingerprint fingerprint() {
  return fingerprint_of(symbolic_constraints<Chip>());
}

// A trace of random field elements (seeded), to compare the builders where every constraint is
// non-zero.
inline MiniTrace random_trace(std::size_t rows, std::uint64_t seed) {
  MiniTrace t(rows);
  std::mt19937_64 rng(seed);
  for (Goldilocks& c : t.matrix.values()) c = Goldilocks(rng() % Goldilocks::order);
  return t;
}

}  // namespace gq::aipow_zk::chips::test
