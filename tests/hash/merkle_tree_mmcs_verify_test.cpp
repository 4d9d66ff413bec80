// Verification of batch openings: round trips in every configuration over mixed, odd and
// extension batches at every index; each MmcsError in its fixed check order; tampered rows,
// siblings, indices and caps; and the unbound opening that must not verify.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <variant>

#include "field/log2.h"

#include "hash/detail/mmcs_layout.h"
#include "hash/merkle_tree_mmcs.h"
#include "mmcs_fixtures.h"

namespace gq::hash {
namespace {

using namespace test;

template <class Mmcs>
void round_trip(std::size_t cap_height, std::initializer_list<Dimensions> shapes, std::uint64_t seed) {
  const Mmcs mmcs(cap_height);
  const auto ms = batch(shapes, seed);
  const auto dims = dimensions_of(ms);
  const auto [cap, tree] = mmcs.commit(ms);
  const std::size_t max_height = Mmcs::get_max_height(tree);
  for (std::size_t index = 0; index < max_height; ++index) {
    const auto opening = mmcs.open_batch(index, tree);
    ASSERT_TRUE(mmcs.verify_batch(cap, dims, index, opening).has_value()) << index;
    // The neighbour index must not verify with this opening.
    if (max_height > 1 && cap_height < field::log2_ceil(max_height)) {
      const auto wrong = mmcs.verify_batch(cap, dims, index ^ 1, opening);
      if ((index ^ 1) < max_height) {
        ASSERT_FALSE(wrong.has_value()) << index;
        EXPECT_TRUE(wrong.error() == MmcsError(MmcsError::CapMismatch{}));
      }
    }
  }
}

template <class Mmcs>
void round_trips() {
  round_trip<Mmcs>(0, {{1, 1}}, 1);
  round_trip<Mmcs>(4, {{5, 1}}, 2);
  round_trip<Mmcs>(0, {{3, 6}, {2, 3}, {4, 2}, {1, 1}}, 3);    // every depth, odd layers
  round_trip<Mmcs>(0, {{2, 7}, {5, 4}, {1, 2}}, 4);            // max 7
  round_trip<Mmcs>(0, {{13, 5}, {3, 3}}, 5);
  round_trip<Mmcs>(2, {{3, 64}, {7, 64}, {2, 16}, {9, 32}}, 6);  // heights bound below a cap of 4
  round_trip<Mmcs>(4, {{11, 32}, {1, 16}}, 7);
  round_trip<Mmcs>(4, {{3, 8}}, 8);                            // cap = whole leaf layer, no siblings
}

TEST(MerkleTreeMmcsVerify, RoundTripsInEveryConfiguration) {
  round_trips<Tip5Mmcs>();
  round_trips<Tip5PlainMmcs>();
  round_trips<Blake3Mmcs>();
}

template <class Mmcs>
void ext_round_trip() {
  for (std::size_t cap_height : {0u, 4u}) {
    const Mmcs mmcs(cap_height);
    std::vector<RowMajorMatrix<BinomialExtension>> ms;
    ms.push_back(random_ext_matrix(32, 4, 60));
    ms.push_back(random_ext_matrix(16, 1, 61));
    const auto dims = dimensions_of(ms);
    const auto [cap, tree] = mmcs.commit_ext_matrices(ms);
    for (std::size_t index = 0; index < 32; ++index) {
      const auto opening = mmcs.open_batch_ext(index, tree);
      std::vector<std::vector<BinomialExtension>> rows;
      for (const auto& r : opening.opened_values) {
        const auto ext = field::as_ext_slice(std::span(r));
        rows.emplace_back(ext.begin(), ext.end());
      }
      ASSERT_TRUE(mmcs.verify_batch_ext(cap, dims, index, rows, opening.opening_proof).has_value()) << index;
      rows[1][0].c1 += Goldilocks(1);
      const auto bad = mmcs.verify_batch_ext(cap, dims, index, rows, opening.opening_proof);
      ASSERT_FALSE(bad.has_value());
      EXPECT_TRUE(bad.error() == MmcsError(MmcsError::CapMismatch{}));
    }
  }
}

TEST(MerkleTreeMmcsVerify, ExtensionRoundTripsInEveryConfiguration) {
  ext_round_trip<Tip5Mmcs>();
  ext_round_trip<Blake3Mmcs>();
}

// A committed batch (heights 8 and 2, widths 3 and 2) opened at index 5, for tampering.
struct Fixture {
  Tip5Mmcs mmcs{0};
  std::vector<RowMajorMatrix<Goldilocks>> ms = batch({{3, 8}, {2, 2}}, 70);
  std::vector<Dimensions> dims = dimensions_of(ms);
  MerkleCap<Tip5Digest> cap;
  BatchOpening<Tip5Digest> opening;
  Fixture() {
    auto [c, tree] = mmcs.commit(ms);
    cap = c;
    opening = mmcs.open_batch(5, tree);
  }
};

TEST(MerkleTreeMmcsVerify, EveryErrorInItsCheckOrder) {
  const Fixture f;
  ASSERT_TRUE(f.mmcs.verify_batch(f.cap, f.dims, 5, f.opening).has_value());
  struct Case {
    const char* name;
    std::vector<Dimensions> dims;
    std::size_t cap_height;
    std::size_t index;
    std::function<void(BatchOpening<Tip5Digest>&)> tamper;
    MmcsError expected;
  };
  auto none = [](BatchOpening<Tip5Digest>&) {};
  auto drop_row = [](BatchOpening<Tip5Digest>& o) { o.opened_values.pop_back(); };
  auto drop_sibling = [](BatchOpening<Tip5Digest>& o) { o.opening_proof.pop_back(); };
  auto short_second_row = [](BatchOpening<Tip5Digest>& o) { o.opened_values[1].pop_back(); };
  auto add_row = [](BatchOpening<Tip5Digest>& o) { o.opened_values.push_back({Goldilocks(1), Goldilocks(2)}); };
  const std::vector<Dimensions> d = f.dims;
  const std::vector<Case> cases = {
      {"no dimensions and no rows", {}, 0, 0, [](BatchOpening<Tip5Digest>& o) { o.opened_values.clear(); },
       MmcsError::EmptyBatch{}},
      {"two dimensions, one row", d, 0, 5, drop_row, MmcsError::WrongBatchSize{}},
      {"all heights 0", {{3, 0}, {2, 0}}, 0, 5, none, MmcsError::EmptyBatch{}},
      {"heights 8 and 0", {{3, 8}, {2, 0}}, 0, 5, none, MmcsError::IncompatibleHeights{0, 8, 1, 3}},
      {"heights 8 and 3 before a short proof", {{3, 8}, {2, 3}}, 0, 5, drop_sibling,
       MmcsError::IncompatibleHeights{3, 8, 4, 1}},
      // The height rule holds for the whole batch before the cap's reach is checked: the
      // incompatible height 3 is reported, not the height 1 above a cap of 4 listed before it.
      {"height above the cap listed before an incompatible height", {{3, 8}, {2, 1}, {2, 3}}, 2, 5, add_row,
       MmcsError::IncompatibleHeights{3, 8, 4, 1}},
      {"incompatible height listed before a height above the cap", {{3, 8}, {2, 3}, {2, 1}}, 2, 5, add_row,
       MmcsError::IncompatibleHeights{3, 8, 4, 1}},
      {"height above the cap alone", {{3, 8}, {2, 4}, {2, 1}}, 2, 5, add_row,
       MmcsError::IncompatibleHeights{1, 8, 4, 1}},
      {"proof of 2 siblings for 3 levels", d, 0, 5, drop_sibling, MmcsError::WrongHeight{3, 2}},
      {"cap height 4 expects no sibling", {{3, 8}}, 4, 5, drop_row, MmcsError::WrongHeight{0, 3}},
      {"short row before a short proof", d, 0, 5,
       [&](BatchOpening<Tip5Digest>& o) {
         short_second_row(o);
         drop_sibling(o);
       },
       MmcsError::WrongHeight{3, 2}},
      {"second row one value short", d, 0, 5, short_second_row, MmcsError::WrongWidth{1, 2, 1}},
      {"short row before a bad index", d, 0, 8, short_second_row, MmcsError::WrongWidth{1, 2, 1}},
      {"index equal to the height", d, 0, 8, none, MmcsError::IndexOutOfBounds{8, 8}},
      {"index 6 of height 6", {{3, 6}}, 0, 6, drop_row, MmcsError::IndexOutOfBounds{6, 6}},
      {"index 7 of height 6", {{3, 6}}, 0, 7, drop_row, MmcsError::IndexOutOfBounds{6, 7}},
      // Heights near 2^64 have depths of 64; nothing overflows.
      {"height 2^64 - 1", {{3, ~std::size_t{0}}, {2, 1}}, 0, 5, none, MmcsError::WrongHeight{64, 3}},
      {"height 2^64 - 1 beside height 3", {{3, ~std::size_t{0}}, {2, 3}}, 0, 5, none,
       MmcsError::IncompatibleHeights{3, ~std::size_t{0}, 4, 62}},
      {"neighbour index", d, 0, 4, none, MmcsError::CapMismatch{}},
      {"tampered first row", d, 0, 5, [](BatchOpening<Tip5Digest>& o) { o.opened_values[0][2] += Goldilocks(1); },
       MmcsError::CapMismatch{}},
      {"tampered injected row", d, 0, 5, [](BatchOpening<Tip5Digest>& o) { o.opened_values[1][0] += Goldilocks(1); },
       MmcsError::CapMismatch{}},
      {"tampered sibling", d, 0, 5, [](BatchOpening<Tip5Digest>& o) { o.opening_proof[1][4] += Goldilocks(1); },
       MmcsError::CapMismatch{}},
      {"swapped siblings", d, 0, 5, [](BatchOpening<Tip5Digest>& o) { std::swap(o.opening_proof[0], o.opening_proof[2]); },
       MmcsError::CapMismatch{}},
      {"rows in height order instead of commit order", d, 0, 5,
       [](BatchOpening<Tip5Digest>& o) { std::swap(o.opened_values[0], o.opened_values[1]); },
       MmcsError::WrongWidth{0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchOpening<Tip5Digest> o = f.opening;
    c.tamper(o);
    const auto r = Tip5Mmcs(c.cap_height).verify_batch(f.cap, c.dims, c.index, o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected) << debug_string(r.error());
  }
}

TEST(MerkleTreeMmcsVerify, TamperedCapsAreRejected) {
  const Fixture f;
  // A cap with its digest altered, with entries added in front, or empty.
  MerkleCap<Tip5Digest> altered = f.cap;
  altered.cap[0][0] += Goldilocks(1);
  MerkleCap<Tip5Digest> shifted{{Tip5Digest{}, f.cap[0]}};
  MerkleCap<Tip5Digest> empty;
  for (const auto* cap : {&altered, &shifted, &empty}) {
    const auto r = f.mmcs.verify_batch(*cap, f.dims, 5, f.opening);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error() == MmcsError(MmcsError::CapMismatch{}));
  }
  // Reordered cap entries (cap height 1, path ends at entry 1).
  const Tip5Mmcs mmcs1(1);
  const auto [cap1, tree1] = mmcs1.commit(f.ms);
  const auto o1 = mmcs1.open_batch(5, tree1);
  ASSERT_TRUE(mmcs1.verify_batch(cap1, f.dims, 5, o1).has_value());
  const MerkleCap<Tip5Digest> reordered{{cap1[1], cap1[0]}};
  EXPECT_FALSE(mmcs1.verify_batch(reordered, f.dims, 5, o1).has_value());
  // A cap entry given as a second representative still matches.
  MerkleCap<Tip5Digest> shifted_words = cap1;
  bool changed = false;
  for (auto& d : shifted_words.cap)
    for (auto& x : d)
      if (x.word() < 0xFFFFFFFFULL) x = Goldilocks(x.word() + Goldilocks::order), changed = true;
  if (changed) {
    EXPECT_TRUE(mmcs1.verify_batch(shifted_words, f.dims, 5, o1).has_value());
  }
}

// The cap length the verifier requires is the one every commit produces, for even and odd
// heights and cap heights below, at and above the tree's depth. (A padded layer of a length that
// is not a power of two cannot be a cap: the commit refuses it, and no cap verifies there.)
TEST(MerkleTreeMmcsVerify, CapLengthIsTheCommittedOne) {
  for (std::size_t height = 1; height <= 40; ++height) {
    for (std::size_t cap_height = 0; cap_height <= 7; ++cap_height) {
      if (!std::has_single_bit(detail::cap_length(height, cap_height))) continue;
      const Blake3Mmcs mmcs(cap_height);
      const auto [cap, tree] = mmcs.commit(batch({{2, height}}, height));
      ASSERT_EQ(cap.size(), detail::cap_length(height, cap_height)) << height << " " << cap_height;
    }
  }
  EXPECT_EQ(detail::cap_length(std::size_t{1} << 32, 4), 16u);
  EXPECT_EQ(detail::cap_length(~std::size_t{0}, 0), 1u);
  EXPECT_EQ(detail::cap_length((std::size_t{1} << 63) + 1, 1), 2u);
}

// An opening that verifies against a cap no longer does once the cap has an entry more or less,
// wherever the entry goes: a valid commitment has exactly one encoding.
TEST(MerkleTreeMmcsVerify, CapsOfAnotherLengthAreRejected) {
  for (std::size_t cap_height : {0u, 1u, 3u}) {
    SCOPED_TRACE(cap_height);
    const Blake3Mmcs mmcs(cap_height);
    const auto ms = batch({{3, 16}, {2, 8}}, 90);
    const auto dims = dimensions_of(ms);
    const auto [cap, tree] = mmcs.commit(ms);
    const std::size_t index = 5;
    const auto opening = mmcs.open_batch(index, tree);
    ASSERT_TRUE(mmcs.verify_batch(cap, dims, index, opening).has_value());
    MerkleCap<Blake3Digest> longer = cap;
    longer.cap.push_back(cap.cap.back());
    MerkleCap<Blake3Digest> doubled = cap;
    doubled.cap.insert(doubled.cap.end(), cap.cap.begin(), cap.cap.end());
    std::vector<MerkleCap<Blake3Digest>> wrong{longer, doubled};
    if (cap.size() > 1) {
      MerkleCap<Blake3Digest> shorter = cap;
      shorter.cap.pop_back();
      wrong.push_back(shorter);
    }
    for (const auto& c : wrong) {
      const auto r = mmcs.verify_batch(c, dims, index, opening);
      ASSERT_FALSE(r.has_value()) << c.size();
      EXPECT_TRUE(r.error() == MmcsError(MmcsError::CapMismatch{}));
    }
  }
}

TEST(MerkleTreeMmcsVerify, MatrixAboveTheCapIsNotBound) {
  // The cap of a height-8 tree with cap height 2 is its layer 1. A height-1 matrix would only be
  // hashed in at the root, above the cap: a walk that stops at the cap never reads its row, so
  // any row would pass. The verifier refuses the shape instead.
  const Tip5Mmcs mmcs(2);
  const auto tall = random_matrix(8, 3, 80);
  const auto [cap, tree] = mmcs.commit({tall});
  BatchOpening<Tip5Digest> forged = mmcs.open_batch(6, tree);
  forged.opened_values.push_back({Goldilocks(123), Goldilocks(456)});
  const std::vector<Dimensions> dims = {{3, 8}, {2, 1}};
  const auto r = mmcs.verify_batch(cap, dims, 6, forged);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), MmcsError(MmcsError::IncompatibleHeights{1, 8, 4, 1}));
  // The same heights under a cap that binds them verify.
  const Tip5Mmcs mmcs0(0);
  const auto low = random_matrix(1, 2, 81);
  const auto [cap0, tree0] = mmcs0.commit({tall, low});
  EXPECT_TRUE(mmcs0.verify_batch(cap0, dims, 6, mmcs0.open_batch(6, tree0)).has_value());
}

TEST(MerkleTreeMmcsVerify, ExtensionWidthsCountCoefficients) {
  const Tip5Mmcs mmcs(0);
  const auto m = random_ext_matrix(4, 4, 90);
  const auto [cap, tree] = mmcs.commit_ext_matrices({m});
  const auto o = mmcs.open_batch_ext(1, tree);
  const std::vector<Dimensions> dims = {{4, 4}};
  std::vector<std::vector<BinomialExtension>> rows = {{m.get(1, 0), m.get(1, 1), m.get(1, 2)}};
  const auto r = mmcs.verify_batch_ext(cap, dims, 1, rows, o.opening_proof);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), MmcsError(MmcsError::WrongWidth{0, 8, 6}));
}

TEST(MmcsError, DisplayAndDebugTexts) {
  struct Case {
    MmcsError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {MmcsError::WrongBatchSize{}, "wrong batch size: number of openings does not match expected", "WrongBatchSize"},
      {MmcsError::WrongWidth{1, 8, 7}, "wrong width: matrix 1 expected 8 values, got 7",
       "WrongWidth { matrix: 1, expected: 8, got: 7 }"},
      {MmcsError::WrongHeight{3, 2}, "wrong height: expected 3 siblings, got 2",
       "WrongHeight { expected_proof_len: 3, num_siblings: 2 }"},
      {MmcsError::IncompatibleHeights{3, 8, 4, 1},
       "matrix height 3 incompatible with tallest height 8; expected ceil_div(8, 2^1) = 4 so every global index maps "
       "to a row at depth 1",
       "IncompatibleHeights { height: 3, max_height: 8, expected_height: 4, bits_reduced: 1 }"},
      {MmcsError::IndexOutOfBounds{6, 7}, "index out of bounds: index 7 exceeds max height 6",
       "IndexOutOfBounds { max_height: 6, index: 7 }"},
      {MmcsError::EmptyBatch{}, "empty batch: attempted to open an empty batch with no committed matrices",
       "EmptyBatch"},
      {MmcsError::CapMismatch{}, "cap mismatch: computed digest does not match any entry in the Merkle cap",
       "CapMismatch"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_message(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
  EXPECT_EQ(debug_string(MmcsError::WrongHeight{3, 2}, true),
            "WrongHeight {\n    expected_proof_len: 3,\n    num_siblings: 2,\n}");
  EXPECT_EQ(debug_string(MmcsError::CapMismatch{}, true), "CapMismatch");
}

}  // namespace
}  // namespace gq::hash
