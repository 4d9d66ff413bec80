// The aux inclusion in a coinbase transaction. The expected commitment is the 32 bytes after the
// input's first tag (when there is one) and the header's merkle root the transaction's id, so the
// checks after the parse are reached too.

#include <algorithm>

#include "aipow/aux_inclusion.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  for (std::size_t pos = 0; pos < std::min<std::size_t>(size, 16); ++pos) {
    auto value = aipow::read_compact_size(bytes, pos);
    if (value)
      fuzz::require(value->second > pos && value->second <= size, "a compact size ends outside its bytes");
    else
      fuzz::require_printable(value.error());
  }

  aipow::Bytes32 expected{};
  const auto tag = fuzz::bytes_of(aipow::aux_commitment_tag);
  if (const auto hits = aipow::find_tag_positions(bytes, tag); !hits.empty()) {
    const std::size_t at = hits.front() + tag.size();
    std::copy_n(bytes.begin() + at, std::min<std::size_t>(32, size - at), expected.begin());
  }
  aipow::GliskHeader header;
  header.merkle_root = aipow::double_sha256(bytes);
  std::reverse(header.merkle_root.begin(), header.merkle_root.end());
  aipow::AuxInclusion inclusion;
  inclusion.coinbase_tx.assign(bytes.begin(), bytes.end());
  if (auto verified = aipow::verify_aux_inclusion(header, expected, inclusion); !verified)
    fuzz::require_printable(verified.error());
  return 0;
}
