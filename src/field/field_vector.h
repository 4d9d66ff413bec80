#pragma once
// FieldVector: the storage of matrices of field values.
//
// Two differences from std::vector with the default allocator, both for arrays of gigabytes:
// - blocks of 4 MiB or more are 2 MiB aligned and advised to use transparent huge pages: first
//   touch of a fresh buffer costs a page fault per page, and with 4 KiB pages those faults cost
//   more than the transform that fills the buffer;
// - growing the vector without a value (`FieldVector<T>(n)`, `resize(n)`) leaves the new
//   elements unspecified instead of zeroing them. Every user writes each value it allocates;
//   zeroing would be a serial pass over the whole buffer. Use `zeroed_field_vector` (or pass a
//   value) where zeros are meant.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace gq::field {

template <class T>
class FieldAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t huge_page = std::size_t{2} << 20;
  static constexpr std::size_t huge_threshold = std::size_t{4} << 20;

  FieldAllocator() = default;
  template <class U>
  FieldAllocator(const FieldAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= huge_threshold) {
      const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
      void* p = std::aligned_alloc(huge_page, rounded);
      if (p == nullptr) throw std::bad_alloc();
      ::madvise(p, rounded, MADV_HUGEPAGE);
      return static_cast<T*>(p);
    }
    return static_cast<T*>(::operator new(bytes, std::align_val_t{64}));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) >= huge_threshold) {
      std::free(p);
    } else {
      ::operator delete(p, std::align_val_t{64});
    }
  }

  // Construction without arguments leaves the memory as it is (see above).
  template <class U>
  void construct(U* p) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    (void)p;
  }
  template <class U, class... Args>
    requires(sizeof...(Args) > 0)
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const FieldAllocator&, const FieldAllocator&) { return true; }
};

template <class T>
using FieldVector = std::vector<T, FieldAllocator<T>>;

// n copies of T{} (zero for field values), written in parallel.
template <class T>
FieldVector<T> zeroed_field_vector(std::size_t n);

// n unspecified values, like FieldVector<T>(n), with every page of a large block already mapped:
// the pool's workers each fault in whole huge pages of their own. For a buffer that many
// workers then write scattered across its whole length (a transform writing column strips of
// every row): on first touch the kernel zeroes each page, and workers faulting the same huge
// page at once would each zero a copy of it and all but one throw theirs away.
template <class T>
FieldVector<T> mapped_field_vector(std::size_t n);

}  // namespace gq::field

#include "platform/pool.h"

namespace gq::field {

template <class T>
FieldVector<T> zeroed_field_vector(std::size_t n) {
  FieldVector<T> v(n);
  T* data = v.data();
  platform::parallel_for_ranges(0, n, std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) data[i] = T{};
  });
  return v;
}

template <class T>
FieldVector<T> mapped_field_vector(std::size_t n) {
  FieldVector<T> v(n);
  const std::size_t bytes = n * sizeof(T);
  if (bytes < FieldAllocator<T>::huge_threshold) return v;
  // One write per 4 KiB page, so that every page is mapped even where no huge page was granted;
  // tasks take whole 2 MiB blocks (the allocation is 2 MiB aligned).
  auto* base = reinterpret_cast<volatile unsigned char*>(v.data());
  constexpr std::size_t page = 4096;
  constexpr std::size_t huge = FieldAllocator<T>::huge_page;
  platform::parallel_for(0, (bytes + huge - 1) / huge, [&](std::size_t block) {
    const std::size_t end = std::min(bytes, (block + 1) * huge);
    for (std::size_t off = block * huge; off < end; off += page) base[off] = 0;
  });
  return v;
}

}  // namespace gq::field
