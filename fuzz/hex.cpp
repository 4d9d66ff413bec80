// The hex decoder of every hex field: bytes that encode back to the text (in lower case), or an
// error that prints as one printable line.

#include <cctype>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bytes = platform::hex_decode(text);
  std::vector<std::uint8_t> fixed(size / 2 + (size > 0 && data[0] % 2 == 1));
  auto into = platform::hex_decode_into(text, fixed);
  if (!bytes) {
    fuzz::require_printable(bytes.error());
    fuzz::require(!into, "the fixed-size decoder accepts what the decoder refuses");
    fuzz::require_printable(into.error());
    return 0;
  }
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  fuzz::require(platform::hex_encode(*bytes) == lower, "decoded hex does not encode back to its text");
  if (into)
    fuzz::require(fixed == *bytes, "the fixed-size decoder decodes other bytes");
  else
    fuzz::require_printable(into.error());
  return 0;
}
