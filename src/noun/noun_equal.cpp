/*
 * Compares two nouns without recursion: pairs are popped from a stack until it is empty or a
 * difference returns false. A cell pair goes back on the stack beneath its own halves, so it
 * enters equal_pairs only after both have compared equal.
 */
#include "noun/noun_equal.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace gq::noun {
namespace {

struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
    return static_cast<std::size_t>((p.first * 0x9E3779B97F4A7C15) ^ (p.second * 0xC2B2AE3D27D4EB4F));
  }
};

}  // namespace

bool noun_equal(Noun a, Noun b, const NounSpace& space) {
  struct Step {
    Noun a;
    Noun b;
    bool finish;  // both halves of the cells a and b were found equal
  };
  std::vector<Step> stack{{a, b, false}};
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PairHash> equal_pairs;
  while (!stack.empty()) {
    const Step s = stack.back();
    stack.pop_back();
    const std::pair<std::uint64_t, std::uint64_t> key{s.a.raw(), s.b.raw()};
    if (s.finish) {
      equal_pairs.insert(key);
      continue;
    }
    if (s.a == s.b || equal_pairs.contains(key)) continue;
    if (s.a.is_direct() || s.b.is_direct()) return false;
    if (s.a.is_cell() != s.b.is_cell()) return false;
    const std::uint64_t* ma = pointer_memory(s.a, space);
    const std::uint64_t* mb = pointer_memory(s.b, space);
    const std::uint64_t mug_a = ma[0] & mug_bits;
    const std::uint64_t mug_b = mb[0] & mug_bits;
    // A zero mug decides nothing, and equal mugs do not prove equality, so only two differing
    // nonzero mugs settle the pair.
    if (mug_a != 0 && mug_b != 0 && mug_a != mug_b) return false;
    if (s.a.is_cell()) {
      // Last in, first out: the finish step surfaces after both halves and everything they pushed.
      stack.push_back({s.a, s.b, true});
      stack.push_back({Noun(ma[2]), Noun(mb[2]), false});
      stack.push_back({Noun(ma[1]), Noun(mb[1]), false});
    } else {
      // The sizes are compared first, so memcmp reads the same length on both sides.
      if (ma[1] != mb[1] || std::memcmp(ma + 2, mb + 2, ma[1] * 8) != 0) return false;
    }
  }
  return true;
}

}  // namespace gq::noun
