// Jam keeps scratch ids in the high half of the headers it visits and must clear them however
// it ends. An allocation that fails part way (std::bad_alloc out of jam) must leave every header
// as it was, or a later jam of the same noun would read a stale id.
//
// The failure is injected by replacing the global allocation functions of this test program: they
// behave as usual until a test arms a countdown, and then fail the allocation it reaches.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "noun/atom.h"
#include "noun/jam.h"
#include "support/noun_space.h"

namespace {

// Allocations left before one fails; negative: never fail.
thread_local long g_allocations_left = -1;

void* allocate(std::size_t n) {
  if (g_allocations_left == 0) {
    g_allocations_left = -1;
    throw std::bad_alloc();
  }
  if (g_allocations_left > 0) --g_allocations_left;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The non-throwing forms too (std::stable_sort's scratch buffer uses them): every form of new
// this program can call must come from the same heap as the deletes above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace gq::noun {
namespace {

using test::space;

TEST(JamFault, FailedAllocationLeavesHeadersClean) {
  NounSlab slab;
  std::vector<std::uint64_t*> headers;
  Noun list(0);
  for (std::uint64_t i = 0; i < 300; ++i) {
    const Noun atom = atom_from_u64(slab, (std::uint64_t{1} << 63) | i);
    list = make_cell(slab, atom, list);
    headers.push_back(indirect_memory(atom, space));
    headers.push_back(cell_memory(list, space));
  }
  const std::vector<std::uint8_t> expected = jam(list, space);

  int failures = 0;
  for (long budget = 0; budget < 200; ++budget) {
    SCOPED_TRACE(testing::Message() << "allocation " << budget << " fails");
    g_allocations_left = budget;
    bool failed = false;
    try {
      (void)jam(list, space);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    g_allocations_left = -1;
    failures += failed;
    for (const std::uint64_t* header : headers) ASSERT_EQ(header[0] >> 32, 0u);
  }
  EXPECT_GT(failures, 10);  // the budgets did reach into jam's work
  EXPECT_EQ(jam(list, space), expected);
}

}  // namespace
}  // namespace gq::noun
