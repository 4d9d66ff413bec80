#pragma once
// StickyReader: what the two byte readers (compact and marker-varint) share. A reader keeps the
// first error and turns every later read into a no-op returning a zero value, so a record reader
// reads its fields one after another and asks `ok()` once; loops over sequences stop at the
// first error.
//
// No count is trusted for memory: a sequence reserves at most min(count, 1 MiB / element size)
// elements, and none when fewer bytes remain than the count claims.
//
// `Derived` provides `remaining()`, `count()` (a sequence's element count) and `present()` (an
// option tag, true for 01).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace gq::proof_codec::detail {

inline constexpr std::size_t sequence_reserve_bytes = std::size_t{1} << 20;

// Room to reserve for a sequence of `count` elements of `element_bytes` each, with `remaining`
// input bytes left (every element takes at least one byte).
constexpr std::size_t bounded_reserve(std::uint64_t count, std::size_t remaining, std::size_t element_bytes) {
  if (count > remaining) return 0;
  const std::size_t cap = sequence_reserve_bytes / (element_bytes == 0 ? 1 : element_bytes);
  return static_cast<std::size_t>(count < cap ? count : cap);
}

template <class Derived, class Error>
class StickyReader {
 public:
  bool ok() const { return !error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }
  // Records the first failure only.
  void fail(Error e) {
    if (!error_) error_ = std::move(e);
  }

  template <class T, class ReadOne>
  std::vector<T> sequence(ReadOne&& read_one) {
    Derived& self = static_cast<Derived&>(*this);
    const std::uint64_t count = self.count();
    std::vector<T> out;
    if (!ok()) return out;
    out.reserve(bounded_reserve(count, self.remaining(), sizeof(T)));
    for (std::uint64_t i = 0; i < count; ++i) {
      T value = read_one();
      if (!ok()) break;
      out.push_back(std::move(value));
    }
    return out;
  }

  template <class T, class ReadOne>
  std::optional<T> optional(ReadOne&& read_one) {
    if (!static_cast<Derived&>(*this).present()) return std::nullopt;
    T value = read_one();
    return ok() ? std::optional<T>(std::move(value)) : std::nullopt;
  }

 private:
  std::optional<Error> error_;
};

}  // namespace gq::proof_codec::detail
