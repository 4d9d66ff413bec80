#include "field/goldilocks.h"

#include <ostream>

#include "platform/check.h"

namespace gq::field {

std::string_view error_message(FieldError e) {
  switch (e) {
    case FieldError::GoldilocksOutOfRange:
      return "Goldilocks value is out of range";
  }
  return "unknown field error";
}

std::ostream& operator<<(std::ostream& os, Goldilocks x) { return os << x.as_canonical_u64(); }

Goldilocks Goldilocks::dot_product(std::span<const Goldilocks> a, std::span<const Goldilocks> b) {
  platform::check_sizes_equal(a.size(), b.size());
  Goldilocks sum = zero();
  std::size_t i = 0;
  // Blocks of eight reduced products are added in plain 64-bit arithmetic; the carries c are
  // folded back once as c * 2^64 = c * (2^32 - 1).
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t block = 0;
    std::uint64_t carries = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      const std::uint64_t prod = (a[i + j] * b[i + j]).word();
      block += prod;
      carries += block < prod;
    }
    const std::uint64_t fold = carries * detail::goldilocks_epsilon;
    block += fold;
    if (block < fold) block += detail::goldilocks_epsilon;
    sum += Goldilocks(block);
  }
  for (; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace gq::field
