#pragma once
// Power sequences: current, current * base, current * base^2, ... over `Goldilocks` or
// `BinomialExtension`, bounded to `count` values. The powers of x are `Powers::of(x, n)`
// (base x, current 1); shifted powers start from another current value.

#include <cstddef>
#include <iterator>
#include <vector>

#include "field/binomial_extension.h"
#include "field/goldilocks.h"

namespace gq::field {

template <class F>
struct Powers {
  F base;
  F current;
  std::size_t count = 0;

  // base^0 .. base^(n - 1).
  static Powers of(F base, std::size_t n) { return {base, F::one(), n}; }

  // Sequential iteration: yields exactly `count` values, each the previous times base.
  class Iterator {
   public:
    using value_type = F;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(F base, F value, std::size_t left) : base_(base), value_(value), left_(left) {}
    F operator*() const { return value_; }
    Iterator& operator++() {
      value_ = value_ * base_;
      --left_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& a, std::default_sentinel_t) { return a.left_ == 0; }

   private:
    F base_{};
    F value_{};
    std::size_t left_ = 0;
  };
  Iterator begin() const { return Iterator(base, current, count); }
  std::default_sentinel_t end() const { return {}; }
};

// Element i = current * base^i for i < count. Up to 1023 values are produced one after another;
// from 1024 on, fixed chunks are filled in parallel, each starting from current * base^(chunk
// start) by exponentiation, so no chunk waits for another and the split depends only on count.
std::vector<Goldilocks> collect_powers(const Powers<Goldilocks>& powers);
std::vector<BinomialExtension> collect_powers(const Powers<BinomialExtension>& powers);
inline std::vector<Goldilocks> collect_powers(Goldilocks base, Goldilocks start, std::size_t count) {
  return collect_powers(Powers<Goldilocks>{base, start, count});
}
inline std::vector<BinomialExtension> collect_powers_ext(const Powers<BinomialExtension>& powers) {
  return collect_powers(powers);
}
inline std::vector<BinomialExtension> collect_powers_ext(BinomialExtension base, BinomialExtension start,
                                                         std::size_t count) {
  return collect_powers(Powers<BinomialExtension>{base, start, count});
}

// The powers 1, x, x^2, ... limited to n values (base x, current 1).
inline Powers<BinomialExtension> packed_ext_powers(BinomialExtension x, std::size_t n) {
  return Powers<BinomialExtension>::of(x, n);
}

}  // namespace gq::field
