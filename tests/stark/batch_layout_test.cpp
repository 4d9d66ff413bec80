// The order of a batch proof's opening batches: main and quotient always first, then the
// preprocessed and the permutation batch when the batch commits them, in that order.

#include "stark/batch_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace gq::stark {
namespace {

using enum CommittedBatch;

TEST(BatchLayout, OrderAndPositionsForEveryCombination) {
  struct Case {
    const char* name;
    bool has_preprocessed, has_permutation;
    std::vector<CommittedBatch> order;
  };
  const Case cases[] = {
      {"neither", false, false, {Main, Quotient}},
      {"preprocessed", true, false, {Main, Quotient, Preprocessed}},
      {"permutation", false, true, {Main, Quotient, Permutation}},
      {"both", true, true, {Main, Quotient, Preprocessed, Permutation}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BatchLayout layout(c.has_preprocessed, c.has_permutation);
    EXPECT_EQ(std::vector<CommittedBatch>(layout.begin(), layout.end()), c.order);
    ASSERT_EQ(layout.size(), c.order.size());
    for (std::size_t k = 0; k < c.order.size(); ++k) EXPECT_EQ(layout.position(c.order[k]), k);
    EXPECT_EQ(layout.has(Preprocessed), c.has_preprocessed);
    EXPECT_EQ(layout.has(Permutation), c.has_permutation);
    EXPECT_TRUE(layout.has(Main));
    EXPECT_TRUE(layout.has(Quotient));
  }
}

TEST(BatchLayout, PositionOfAnAbsentBatchAborts) {
  EXPECT_DEATH((void)BatchLayout(false, true).position(Preprocessed),
               "a batch the proof does not commit has no position");
  EXPECT_DEATH((void)BatchLayout(true, false).position(Permutation),
               "a batch the proof does not commit has no position");
}

}  // namespace
}  // namespace gq::stark
