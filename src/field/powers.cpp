/*
 * Writes a geometric sequence into a vector, by one running product when it is short and by chunks
 * on the pool when it is long; both overloads share one template.
 */
#include "field/powers.h"

#include "platform/pool.h"

namespace gq::field {

namespace {

// Values per parallel chunk: each chunk pays one exponentiation (about 128 multiplications).
constexpr std::size_t powers_chunk = 4096;
constexpr std::size_t powers_parallel_from = 1024;

template <class F>
std::vector<F> collect_powers_impl(const Powers<F>& p) {
  std::vector<F> out(p.count);
  if (p.count < powers_parallel_from) {
    F value = p.current;
    for (std::size_t i = 0; i < p.count; ++i) {
      out[i] = value;
      value = value * p.base;
    }
    return out;
  }
  platform::parallel_chunks(p.count, powers_chunk, [&](std::size_t, std::size_t lo, std::size_t hi) {
    // Chunks share only `out`, in disjoint ranges: for 5000 values the second covers [4096, 5000)
    // and starts from current * base^4096.
    F value = p.current * p.base.exp_u64(lo);
    for (std::size_t i = lo; i < hi; ++i) {
      out[i] = value;
      value = value * p.base;
    }
  });
  return out;
}

}  // namespace

std::vector<Goldilocks> collect_powers(const Powers<Goldilocks>& powers) { return collect_powers_impl(powers); }
std::vector<BinomialExtension> collect_powers(const Powers<BinomialExtension>& powers) {
  return collect_powers_impl(powers);
}

}  // namespace gq::field
