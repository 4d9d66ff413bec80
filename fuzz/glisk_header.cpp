// The 76-byte Glisk header: every 76 bytes decode and encode back; any other length is an error.

#include "aipow/glisk_header.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto header = fuzz::require_round_trip(aipow::GliskHeader::decode(bytes), bytes,
                                               "a decoded header encodes to other bytes");
  fuzz::require(header.has_value() == (size == aipow::GliskHeader::encoded_len),
                "76 bytes and only 76 decode");
  return 0;
}
