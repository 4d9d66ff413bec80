/*
 * Describes a table of 8192 rows by 2478 main columns through its constraints and its 22
 * preprocessed columns, with no real computation behind it. The column offsets tie everything
 * together: eval finds each group of cells through them, and a main trace must follow the same
 * layout to satisfy it. The one eval template serves every builder, but lookups are registered
 * only with the symbolic one.
 */
#pragma once
// A synthetic AIR of the AI-PoW proof's shape (prove_l0_shape_bench.cpp), in a header of its own
// for the quotient's kernel files over it (l0_shape_quotient_<isa>.cpp).

#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "air/air.h"
#include "air/symbolic_air_builder.h"
#include "field/goldilocks.h"
#include "field/row_major_matrix.h"

namespace gq::stark::bench {

using field::Goldilocks;
using Matrix = field::RowMajorMatrix<Goldilocks>;

constexpr std::size_t kRows = 8192;
constexpr std::size_t kWidth = 2478;
constexpr std::size_t kPrepWidth = 22;
// Column layout.
constexpr std::size_t kBits = 0;          // 1200 bit columns
constexpr std::size_t kProducts4 = 1200;  // 100 products of 4 bits
constexpr std::size_t kProducts5 = 1300;  // 50 products of 5 bits
constexpr std::size_t kCounter = 1350;    // row counter
// The 500 pairs fill columns 1351 to 2350, which is why the next group starts at 2351.
constexpr std::size_t kFib = 1351;        // 500 Fibonacci pairs, 50 of them constrained
constexpr std::size_t kProgram = 2351;    // prep0 * prep1
constexpr std::size_t kByte = 2352;       // a byte, range-checked
constexpr std::size_t kByteCount = 2353;  // uses of the table row's byte

struct L0ShapeAir : air::AirDefaults {
  std::size_t width() const { return kWidth; }
  std::size_t preprocessed_width() const { return kPrepWidth; }
  // Declares every main column as read on the next row, though eval uses the next values of just
  // the counter and the constrained Fibonacci columns.
  std::vector<std::size_t> main_next_row_columns() const {
    std::vector<std::size_t> all(kWidth);
    for (std::size_t i = 0; i < kWidth; ++i) all[i] = i;
    return all;
  }
  std::optional<Matrix> preprocessed_trace() const {
    std::vector<Goldilocks> v(kRows * kPrepWidth);
    for (std::size_t r = 0; r < kRows; ++r) {
      for (std::size_t c = 0; c < kPrepWidth; ++c)
        v[r * kPrepWidth + c] = Goldilocks((r * (c + 1)) % (c == 2 ? 256 : 65521));
      // Column 2 is the table side of the byte lookup and replaces the value set in the loop: row
      // 300 holds 44, and the 8192 rows run through 0 to 255 32 times.
      v[r * kPrepWidth + 2] = Goldilocks(r % 256);
    }
    return Matrix(std::move(v), kPrepWidth);
  }

  template <class AB>
  void eval(AB& b) const {
    using Expr = typename AB::Expr;
    const auto m = b.main();
    const auto l = m.local();
    const auto n = m.next();
    const auto p = b.preprocessed().local();
    for (std::size_t k = 0; k < 200; ++k) b.assert_bool(Expr(l[kBits + k]));
    for (std::size_t k = 0; k < 100; ++k) {
      const std::size_t o = kBits + 4 * k;
      b.assert_eq(Expr(l[kProducts4 + k]), Expr(l[o]) * Expr(l[o + 1]) * Expr(l[o + 2]) * Expr(l[o + 3]));
    }
    // Starts after the 400 bits used by the products of four: k = 0 reads columns 400 to 404, k =
    // 49 reads 645 to 649.
    for (std::size_t k = 0; k < 50; ++k) {
      const std::size_t o = kBits + 400 + 5 * k;
      b.assert_eq(Expr(l[kProducts5 + k]),
                  Expr(l[o]) * Expr(l[o + 1]) * Expr(l[o + 2]) * Expr(l[o + 3]) * Expr(l[o + 4]));
    }
    b.when_first_row().assert_zero(Expr(l[kCounter]));
    b.when_transition().assert_eq(Expr(n[kCounter]), Expr(l[kCounter]) + Expr(Goldilocks::one()));
    // A pair (a, b) becomes (b, a + b) on the next row, as (2, 3) becomes (3, 5).
    for (std::size_t k = 0; k < 50; ++k) {
      const std::size_t x = kFib + 2 * k;
      b.when_transition().assert_eq(Expr(n[x]), Expr(l[x + 1]));
      b.when_transition().assert_eq(Expr(n[x + 1]), Expr(l[x]) + Expr(l[x + 1]));
    }
    b.assert_eq(Expr(l[kProgram]), Expr(p[0]) * Expr(p[1]));
    if constexpr (std::is_same_v<AB, air::SymbolicAirBuilder>) {
      // The two entries have opposite signs and cancel when the counts match: if byte 7 occurs in
      // five rows, the counts on the table rows holding 7 must sum to 5.
      b.register_lookup("urange8", Expr(l[kByte]), Expr(Goldilocks::one()), 1);
      b.register_lookup("urange8", Expr(p[2]), -Expr(l[kByteCount]), 0);
    }
  }
};

}  // namespace gq::stark::bench
