#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "field/detail/dft_butterfly_portable.h"
#include "field/field_vector.h"
#include "field_test_support.h"
#include "lane_kernels.h"
#include "support/kernels_under_test.h"

namespace gq::field {
namespace {

using test::EdgeRng;
using test::naive_add;
using test::naive_mul;
using test::naive_sub;

// Every butterfly kernel this program compares (through the test-side lane kernels), narrowest
// first.
std::vector<const test::LaneKernels*> butterfly_kernels() {
  return gq::test::kernels_under_test(test::lane_kernels);
}

// Every row is followed by guard words that a kernel must neither read into a result nor
// write: a vector kernel's last, partial register must stop at the run's end.
constexpr std::size_t guard = 8;
constexpr std::uint64_t guard_word = 0xA5A5A5A5A5A5A5A5ULL;

// Rows of a butterfly: R runs of `len` words and their guards. Without CanonIn a kernel may
// assume canonical inputs, so those are drawn canonical; with it, any word.
template <std::size_t R>
std::array<std::vector<Goldilocks>, R> random_rows(EdgeRng& rng, std::size_t len, bool any_word) {
  std::array<std::vector<Goldilocks>, R> rows;
  for (auto& row : rows) {
    row = rng.elements(len);
    if (!any_word) {
      for (auto& v : row) v = v.canonical();
    }
    row.resize(len + guard, Goldilocks(guard_word));
  }
  return rows;
}

template <std::size_t R>
void expect_canonical_words(const std::array<std::vector<Goldilocks>, R>& got,
                            const std::array<std::vector<std::uint64_t>, R>& want) {
  for (std::size_t k = 0; k < R; ++k) {
    for (std::size_t i = 0; i < want[k].size(); ++i)
      ASSERT_EQ(got[k][i].word(), want[k][i]) << "row " << k << " at " << i;
    ASSERT_EQ(got[k].size(), want[k].size() + guard);
    for (std::size_t i = want[k].size(); i < got[k].size(); ++i)
      ASSERT_EQ(got[k][i].word(), guard_word) << "row " << k << " guard at " << i;
  }
}

// Run lengths around the vector widths (4 and 8) and their unrolled multiples, so every tail
// is covered.
constexpr std::size_t run_lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 13, 15, 16, 17, 23, 24, 31, 33};

Goldilocks random_twiddle(EdgeRng& rng) { return rng.element(); }

// Every case of a kernel test: 40 rounds over the run lengths, each with canonical inputs and
// with any words; f(len, any_word).
template <class F>
void for_each_case(F&& f) {
  for (int iter = 0; iter < 40; ++iter) {
    for (std::size_t len : run_lengths) {
      for (bool any_word : {false, true}) {
        SCOPED_TRACE(testing::Message() << "len=" << len << " any_word=" << any_word);
        f(len, any_word);
      }
    }
  }
}

template <std::size_t R>
std::array<Goldilocks*, R> row_pointers(std::array<std::vector<Goldilocks>, R>& rows) {
  std::array<Goldilocks*, R> p;
  for (std::size_t k = 0; k < R; ++k) p[k] = rows[k].data();
  return p;
}

// A radix-R kernel's arguments: the input rows, and R fresh output rows of `len` values.
template <std::size_t R>
struct KernelRows {
  const Goldilocks* x[R];
  std::array<std::vector<Goldilocks>, R> out;
  Goldilocks* y[R];

  KernelRows(const std::array<std::vector<Goldilocks>, R>& in, std::size_t len) {
    for (std::size_t k = 0; k < R; ++k) {
      x[k] = in[k].data();
      out[k].assign(len + guard, Goldilocks(guard_word));
      y[k] = out[k].data();
    }
  }
  KernelRows(const KernelRows&) = delete;
  KernelRows& operator=(const KernelRows&) = delete;
};

// ct2: a, b -> a + t b, a - t b; gs2: x, y -> (x + y) c, (x - y) t (c = 1 unless scaled).
TEST(DftButterfly, Radix2AgreesWithNaiveArithmetic) {
  for (const test::LaneKernels* kernel : butterfly_kernels()) {
    const test::LaneKernels& lanes = *kernel;
    SCOPED_TRACE(std::string(lanes.name));
    EdgeRng rng(0xB7F1);
    for_each_case([&](std::size_t len, bool any_word) {
      const auto in = random_rows<2>(rng, len, any_word);
      const Goldilocks t = random_twiddle(rng), c = random_twiddle(rng);
      std::array<std::vector<std::uint64_t>, 2> want_ct{std::vector<std::uint64_t>(len),
                                                        std::vector<std::uint64_t>(len)};
      std::array<std::vector<std::uint64_t>, 2> want_gs = want_ct, want_gs_scaled = want_ct;
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint64_t a = in[0][i].word(), b = in[1][i].word();
        const std::uint64_t m = naive_mul(b, t.word());
        want_ct[0][i] = naive_add(a, m);
        want_ct[1][i] = naive_sub(a, m);
        want_gs[0][i] = naive_add(a, b);
        want_gs[1][i] = naive_mul(naive_sub(a, b), t.word());
        want_gs_scaled[0][i] = naive_mul(naive_add(a, b), c.word());
        want_gs_scaled[1][i] = naive_mul(naive_sub(a, b), naive_mul(t.word(), c.word()));
      }
      KernelRows<2> rows(in, len);
      lanes.ct2(any_word, rows.x, rows.y, len, t);
      expect_canonical_words(rows.out, want_ct);
      lanes.gs2(any_word, false, rows.x, rows.y, len, t, c);
      expect_canonical_words(rows.out, want_gs);
      // Scaled, and in place.
      auto inout = in;
      const auto z = row_pointers(inout);
      lanes.gs2(any_word, true, z.data(), z.data(), len, t * c, c);
      expect_canonical_words(inout, want_gs_scaled);
    });
  }
}

// ct4 is two ct2 stages: (a0, a2) and (a1, a3) with t^2, then (a0', a1') with t and (a2', a3')
// with t times the fourth root of unity; gs4 is two gs2 stages in the opposite order.
TEST(DftButterfly, Radix4IsTwoRadix2Stages) {
  for (const test::LaneKernels* kernel : butterfly_kernels()) {
    const test::LaneKernels& lanes = *kernel;
    SCOPED_TRACE(std::string(lanes.name));
    const std::uint64_t r = Goldilocks::two_adic_generator(2).as_canonical_u64();
    const std::uint64_t r_inv = Goldilocks::two_adic_generator(2).inverse().as_canonical_u64();
    EdgeRng rng(0xB7F4);
    for_each_case([&](std::size_t len, bool any_word) {
      const auto in = random_rows<4>(rng, len, any_word);
      const Goldilocks t = random_twiddle(rng), c = random_twiddle(rng);
      const std::uint64_t t1 = t.word(), t2 = naive_mul(t1, t1), t3 = naive_mul(t2, t1);
      std::array<std::vector<std::uint64_t>, 4> want_ct, want_gs;
      for (auto* w : {&want_ct, &want_gs}) {
        for (auto& row : *w) row.resize(len);
      }
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint64_t a0 = in[0][i].word(), a1 = in[1][i].word(), a2 = in[2][i].word(),
                            a3 = in[3][i].word();
        const std::uint64_t u0 = naive_add(a0, naive_mul(t2, a2)), u2 = naive_sub(a0, naive_mul(t2, a2));
        const std::uint64_t u1 = naive_add(a1, naive_mul(t2, a3)), u3 = naive_sub(a1, naive_mul(t2, a3));
        const std::uint64_t tr = naive_mul(t1, r);
        want_ct[0][i] = naive_add(u0, naive_mul(t1, u1));
        want_ct[1][i] = naive_sub(u0, naive_mul(t1, u1));
        want_ct[2][i] = naive_add(u2, naive_mul(tr, u3));
        want_ct[3][i] = naive_sub(u2, naive_mul(tr, u3));
        const std::uint64_t v0 = naive_add(a0, a1), v1 = naive_mul(naive_sub(a0, a1), t1);
        const std::uint64_t v2 = naive_add(a2, a3), v3 = naive_mul(naive_sub(a2, a3), naive_mul(t1, r_inv));
        const std::uint64_t cc = c.word() % test::P;
        want_gs[0][i] = naive_mul(naive_add(v0, v2), cc);
        want_gs[1][i] = naive_mul(naive_add(v1, v3), cc);
        want_gs[2][i] = naive_mul(naive_mul(naive_sub(v0, v2), t2), cc);
        want_gs[3][i] = naive_mul(naive_mul(naive_sub(v1, v3), t2), cc);
      }
      KernelRows<4> rows(in, len);
      const Goldilocks g1(t1), g2(t2), g3(t3);
      lanes.ct4(any_word, rows.x, rows.y, len, g1, g2, g3);
      expect_canonical_words(rows.out, want_ct);
      // Scaled, in place; the unscaled form is the scaled one with c = 1.
      auto inout = in;
      const auto z = row_pointers(inout);
      lanes.gs4(any_word, true, z.data(), z.data(), len, g1 * c, g2 * c, g3 * c, c);
      expect_canonical_words(inout, want_gs);
      if (!any_word) {
        lanes.gs4(false, false, rows.x, rows.y, len, g1, g2, g3, Goldilocks::one());
        for (std::size_t k = 0; k < 4; ++k) {
          for (std::size_t i = 0; i < len; ++i)
            ASSERT_EQ(naive_mul(rows.out[k][i].word(), c.word() % test::P), want_gs[k][i])
                << "row " << k << " at " << i;
        }
      }
    });
  }
}

// ct8 is three ct2 stages: (a_k, a_k+4) with t^4; (a0, a2), (a1, a3) with t^2 and (a4, a6),
// (a5, a7) with t^2 r4; then the neighbours with t, t r4, t r8 and t r8^3, r8 the tower's
// eighth root of unity. Each kernel gets t^1..t^7, as the transform passes them.
TEST(DftButterfly, Radix8IsThreeRadix2Stages) {
  for (const test::LaneKernels* kernel : butterfly_kernels()) {
    const test::LaneKernels& lanes = *kernel;
    SCOPED_TRACE(std::string(lanes.name));
    const std::uint64_t r8 = Goldilocks::two_adic_generator(3).as_canonical_u64();
    const std::uint64_t r4 = naive_mul(r8, r8), r8_cubed = naive_mul(r4, r8);
    EdgeRng rng(0xB7F8);
    auto stage = [](std::array<std::uint64_t, 8>& v, std::size_t i, std::size_t j, std::uint64_t t) {
      const std::uint64_t m = naive_mul(v[j], t);
      const std::uint64_t a = v[i];
      v[i] = naive_add(a, m);
      v[j] = naive_sub(a, m);
    };
    for_each_case([&](std::size_t len, bool any_word) {
      const auto in = random_rows<8>(rng, len, any_word);
      const std::uint64_t t = random_twiddle(rng).as_canonical_u64();
      Goldilocks tk[7];
      std::uint64_t tp = t;
      for (auto& x : tk) {
        x = Goldilocks(tp);
        tp = naive_mul(tp, t);
      }
      const std::uint64_t t2 = naive_mul(t, t), t4 = naive_mul(t2, t2);
      std::array<std::vector<std::uint64_t>, 8> want;
      for (auto& row : want) row.resize(len);
      for (std::size_t i = 0; i < len; ++i) {
        std::array<std::uint64_t, 8> v;
        for (std::size_t k = 0; k < 8; ++k) v[k] = in[k][i].word() % test::P;
        for (std::size_t k = 0; k < 4; ++k) stage(v, k, k + 4, t4);
        stage(v, 0, 2, t2);
        stage(v, 1, 3, t2);
        stage(v, 4, 6, naive_mul(t2, r4));
        stage(v, 5, 7, naive_mul(t2, r4));
        stage(v, 0, 1, t);
        stage(v, 2, 3, naive_mul(t, r4));
        stage(v, 4, 5, naive_mul(t, r8));
        stage(v, 6, 7, naive_mul(t, r8_cubed));
        for (std::size_t k = 0; k < 8; ++k) want[k][i] = v[k];
      }
      KernelRows<8> rows(in, len);
      lanes.ct8(any_word, rows.x, rows.y, len, tk);
      expect_canonical_words(rows.out, want);
      // In place.
      auto inout = in;
      const auto z = row_pointers(inout);
      lanes.ct8(any_word, z.data(), z.data(), len, tk);
      expect_canonical_words(inout, want);
    });
  }
}

// gs8 is three gs2 stages, the inverse order of ct8's with the inverse roots: the neighbours
// with t, t / r4, t / r8, t / r8^3; then (y0, y2), (y1, y3) with t^2 and (y4, y6), (y5, y7) with
// t^2 / r4; then (y_k, y_k+4) with t^4; scaled, every output times c as well.
TEST(DftButterfly, InverseRadix8IsThreeRadix2Stages) {
  for (const test::LaneKernels* kernel : butterfly_kernels()) {
    const test::LaneKernels& lanes = *kernel;
    SCOPED_TRACE(std::string(lanes.name));
    const Goldilocks r8 = Goldilocks::two_adic_generator(3);
    const std::uint64_t r8_inv = r8.inverse().as_canonical_u64();
    const std::uint64_t r4_inv = naive_mul(r8_inv, r8_inv), r8_inv_cubed = naive_mul(r4_inv, r8_inv);
    EdgeRng rng(0xB7F9);
    auto stage = [](std::array<std::uint64_t, 8>& v, std::size_t i, std::size_t j, std::uint64_t t) {
      const std::uint64_t a = v[i], b = v[j];
      v[i] = naive_add(a, b);
      v[j] = naive_mul(naive_sub(a, b), t);
    };
    for_each_case([&](std::size_t len, bool any_word) {
      const auto in = random_rows<8>(rng, len, any_word);
      const std::uint64_t t = random_twiddle(rng).as_canonical_u64();
      const std::uint64_t c = random_twiddle(rng).as_canonical_u64();
      const std::uint64_t t2 = naive_mul(t, t), t4 = naive_mul(t2, t2);
      Goldilocks tk[7], tk_scaled[7];
      std::uint64_t tp = t;
      for (std::size_t k = 0; k < 7; ++k) {
        tk[k] = Goldilocks(tp);
        tk_scaled[k] = Goldilocks(naive_mul(tp, c));
        tp = naive_mul(tp, t);
      }
      std::array<std::vector<std::uint64_t>, 8> want, want_scaled;
      for (std::size_t k = 0; k < 8; ++k) {
        want[k].resize(len);
        want_scaled[k].resize(len);
      }
      for (std::size_t i = 0; i < len; ++i) {
        std::array<std::uint64_t, 8> v;
        for (std::size_t k = 0; k < 8; ++k) v[k] = in[k][i].word() % test::P;
        stage(v, 0, 1, t);
        stage(v, 2, 3, naive_mul(t, r4_inv));
        stage(v, 4, 5, naive_mul(t, r8_inv));
        stage(v, 6, 7, naive_mul(t, r8_inv_cubed));
        stage(v, 0, 2, t2);
        stage(v, 1, 3, t2);
        stage(v, 4, 6, naive_mul(t2, r4_inv));
        stage(v, 5, 7, naive_mul(t2, r4_inv));
        for (std::size_t k = 0; k < 4; ++k) stage(v, k, k + 4, t4);
        for (std::size_t k = 0; k < 8; ++k) {
          want[k][i] = v[k];
          want_scaled[k][i] = naive_mul(v[k], c);
        }
      }
      KernelRows<8> rows(in, len);
      lanes.gs8(any_word, false, rows.x, rows.y, len, tk, Goldilocks::one());
      expect_canonical_words(rows.out, want);
      // Scaled, and in place.
      auto inout = in;
      const auto z = row_pointers(inout);
      lanes.gs8(any_word, true, z.data(), z.data(), len, tk_scaled, Goldilocks(c));
      expect_canonical_words(inout, want_scaled);
    });
  }
}

// A finished strip into its matrix: row r of the contiguous source lands at row r of the
// destination, every other word stays as it was. Destinations aligned to a line and not, strides
// of whole lines and not, segments of whole lines, of a part of one and of a few lines and a tail.
TEST(DftButterfly, StoreRowsCopiesEachRowIntoItsPlace) {
  for (const test::LaneKernels* kernel : butterfly_kernels()) {
    const test::LaneKernels& lanes = *kernel;
    SCOPED_TRACE(std::string(lanes.name));
    EdgeRng rng(0xB7F5);
    struct Shape {
      std::size_t cols, rows, stride, offset;
    };
    for (const Shape s :
         {Shape{8, 5, 8, 0}, Shape{8, 7, 16, 0}, Shape{16, 3, 24, 8}, Shape{32, 4, 40, 0}, Shape{8, 5, 8, 1},
          Shape{8, 4, 12, 0}, Shape{12, 3, 16, 0}, Shape{6, 5, 8, 0}, Shape{33, 3, 40, 0}, Shape{1, 6, 3, 2},
          Shape{24, 1, 24, 3}, Shape{8, 0, 8, 0}, Shape{0, 3, 8, 0}}) {
      SCOPED_TRACE(testing::Message() << "cols=" << s.cols << " rows=" << s.rows << " stride=" << s.stride
                                      << " offset=" << s.offset);
      const std::vector<Goldilocks> src = rng.elements(s.cols * s.rows);
      // Line-aligned storage (the field allocator's), the destination `offset` words into it.
      FieldVector<Goldilocks> dst(s.offset + s.rows * s.stride + guard, Goldilocks(guard_word));
      lanes.store_rows(src.data(), s.cols, s.rows, dst.data() + s.offset, s.stride);
      for (std::size_t i = 0; i < dst.size(); ++i) {
        const std::size_t at = i - s.offset, r = at / s.stride, c = at % s.stride;
        const bool written = i >= s.offset && r < s.rows && c < s.cols;
        ASSERT_EQ(dst[i].word(), written ? src[r * s.cols + c].word() : guard_word) << "at " << i;
      }
    }
  }
}

TEST(DftButterfly, RootsOfUnityOfTheRadix8Steps) {
  EXPECT_EQ(detail::DftButterflyPortable::root4, Goldilocks::two_adic_generator(2));
  EXPECT_EQ(detail::DftButterflyPortable::root8, Goldilocks::two_adic_generator(3));
  EXPECT_EQ(detail::DftButterflyPortable::root8_cubed, Goldilocks::two_adic_generator(3).exp_u64(3));
}

}  // namespace
}  // namespace gq::field
