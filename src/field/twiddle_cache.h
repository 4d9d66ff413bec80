#pragma once
// Twiddle tables and the caches that keep them.
//
// - `TwiddlePair` (log size n): the 2^n / 2 natural powers r^0 .. r^(2^(n-1) - 1) of r = w_n (or
//   its inverse), and the same table permuted into bit-reversed order.
// - `CosetTwiddles` (n, shift s): n vectors; vector i holds the 2^(n-1-i) powers of w_n^(2^i)
//   starting at s^(2^i), stored bit-reversed when n - 1 - i >= ceil(n / 2), else natural.
// - `TwiddleCache`: the per-layer inverse twiddles of the small-batch inverse DFT for the
//   largest log size requested so far; smaller sizes use the tail of its table.
//
// Entries are immutable once published and handed out as shared pointers; a caller keeps its
// handle for the length of one transform. Maps are guarded by reader-writer locks. An entry is
// computed outside the lock (the computation itself uses the pool, and a pool worker waiting
// inside it may pick up another transform that needs the same map) and inserted under the write
// lock unless another thread inserted it first, so each key gets exactly one entry.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "field/goldilocks.h"

namespace gq::field {

struct TwiddlePair {
  std::vector<Goldilocks> natural;
  std::vector<Goldilocks> bit_reversed;
};

using CosetTwiddles = std::vector<std::vector<Goldilocks>>;

// Fresh entries; n above 32 aborts with "assertion failed: bits <= Self::TWO_ADICITY".
// `natural_twiddles_for_log_size` is the natural half of `twiddles_for_log_size` alone.
std::vector<Goldilocks> natural_twiddles_for_log_size(std::size_t n);
TwiddlePair twiddles_for_log_size(std::size_t n);
TwiddlePair inverse_twiddles_for_log_size(std::size_t n);
CosetTwiddles coset_twiddles_for_log_size(std::size_t n, Goldilocks shift);

namespace detail {

// An ordered map of shared immutable entries behind a reader-writer lock.
template <class Key, class Value, class Compare = std::less<Key>>
class LockedMap {
 public:
  template <class Build>
  std::shared_ptr<const Value> get_or_insert(const Key& key, Build&& build) {
    {
      std::shared_lock lock(mutex_);
      if (auto it = map_.find(key); it != map_.end()) return it->second;
    }
    auto fresh = std::make_shared<const Value>(build());
    std::unique_lock lock(mutex_);
    auto [it, inserted] = map_.try_emplace(key, std::move(fresh));
    return it->second;
  }
  std::size_t size() const {
    std::shared_lock lock(mutex_);
    return map_.size();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<Key, std::shared_ptr<const Value>, Compare> map_;
};

}  // namespace detail

// The inverse per-layer twiddles of the small-batch inverse DFT, grown to the largest log size
// requested so far. Created empty for one transform and dropped after it.
class TwiddleCache {
 public:
  // The table for log size at least k (k above 32 aborts). Vector i of a table of log size L
  // holds, permuted to bit-reversed order, u^0, u^-1, ..., u^-(m-1) for u = w_L^(2^i) and
  // m = 2^(L-1-i); a transform of log size k uses its last k vectors.
  std::shared_ptr<const std::vector<std::vector<Goldilocks>>> inverse_table(std::size_t k);
  // Log size of the current table.
  std::size_t log_size() const;

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const std::vector<std::vector<Goldilocks>>> inverse_ =
      std::make_shared<const std::vector<std::vector<Goldilocks>>>();
};

inline TwiddleCache new_twiddle_cache() { return {}; }

}  // namespace gq::field
