#pragma once
// WordMap: an open-addressing hash map from nonzero 64-bit keys to 64-bit values, with linear
// probing and a power-of-two capacity that doubles at three-quarters load. Key 0 marks an empty
// slot. Slots come from a multiplicative hash, which spreads the keys it is meant for (slab
// addresses, which are ours and sequential) and keys already mixed by the caller. Keys an
// outside party chooses must be mixed with a secret seed first.

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/check.h"

namespace gq::noun::detail {

class WordMap {
 public:
  explicit WordMap(std::uint64_t initial_capacity = 1024) {
    rebuild(std::bit_ceil(initial_capacity < 16 ? 16 : initial_capacity));
  }

  // The value stored under `key`, or null.
  const std::uint64_t* find(std::uint64_t key) const {
    for (std::uint64_t i = slot(key);; i = (i + 1) & mask_) {
      if (entries_[i].key == key) return &entries_[i].value;
      if (entries_[i].key == 0) return nullptr;
    }
  }

  // Stores `value` under a key that is not yet present.
  void insert_new(std::uint64_t key, std::uint64_t value) {
    GQ_CHECK(key != 0, "word map key must be nonzero");
    if (4 * (count_ + 1) >= 3 * (mask_ + 1)) rebuild(2 * (mask_ + 1));
    place(key, value);
    ++count_;
  }

  std::uint64_t size() const { return count_; }

 private:
  std::uint64_t slot(std::uint64_t key) const { return (key * 0x9E3779B97F4A7C15) >> shift_; }

  void place(std::uint64_t key, std::uint64_t value) {
    std::uint64_t i = slot(key);
    while (entries_[i].key != 0) i = (i + 1) & mask_;
    entries_[i] = {key, value};
  }

  void rebuild(std::uint64_t capacity) {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(capacity, Entry{});
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (const Entry& e : old)
      if (e.key != 0) place(e.key, e.value);
  }

  // Key and value side by side: one cache line per probe.
  struct Entry {
    std::uint64_t key = 0;
    std::uint64_t value = 0;
  };
  std::vector<Entry> entries_;
  std::uint64_t mask_ = 0;
  unsigned shift_ = 64;
  std::uint64_t count_ = 0;
};

}  // namespace gq::noun::detail
