/*
 * Converts rows between extension values and their coefficient words, and prints an extension
 * value.
 */
#include "field/binomial_extension.h"

#include <ostream>

#include "platform/check_format.h"

namespace gq::field {

std::vector<Goldilocks> flatten_ext_row(std::span<const BinomialExtension> row) {
  const std::span<const Goldilocks> base = as_base_slice(row);
  return {base.begin(), base.end()};
}

std::vector<std::vector<BinomialExtension>> regroup_base_pairs_into_ext(std::vector<std::vector<Goldilocks>> rows) {
  std::vector<std::vector<BinomialExtension>> out;
  out.reserve(rows.size());
  for (std::vector<Goldilocks>& row : rows) {
    // Checked ahead of as_ext_slice, which would also abort on an odd length but with a message
    // that lacks the size.
    if (row.size() % 2 != 0) {
      platform::invariant_failed(
          "Vector length (got {}) must be a multiple of the extension field dimension ({}).", row.size(), 2);
    }
    const std::span<const BinomialExtension> ext = as_ext_slice(std::span<const Goldilocks>(row));
    out.emplace_back(ext.begin(), ext.end());
    // Frees the row's buffer as soon as its values are copied, so input and output are not both
    // held in full; clear() would keep the capacity.
    std::vector<Goldilocks>().swap(row);
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const BinomialExtension& x) {
  return os << '[' << x.c0.as_canonical_u64() << ", " << x.c1.as_canonical_u64() << ']';
}

}  // namespace gq::field
