// The merge public statement ("GMP1"): a statement that decodes encodes back to the same bytes.

#include "aipow/merge_public_statement.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  fuzz::require_round_trip(aipow::MergePublicStatement::decode(bytes), bytes,
                           "a decoded merge statement encodes to other bytes");
  return 0;
}
