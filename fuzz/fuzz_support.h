#pragma once
// What every fuzz target checks beside "no crash": the errors it meets print as one printable
// line of bounded length, and what decodes encodes back to the same bytes. A property that fails
// aborts with its name, which libFuzzer and the smoke run both report as a finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "platform/error.h"
#include "platform/printable.h"

namespace gq::fuzz {

// The longest error the program may print after its prefix: the longest fixed message with its
// context, and a few echoed values of at most echo_limit characters each.
inline constexpr std::size_t max_error_line = 512;

[[noreturn]] inline void fail(const char* property) {
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::abort();
}

inline void require(bool holds, const char* property) {
  if (!holds) fail(property);
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Every value the message quotes is already escaped, so the error line's last guard finds
// nothing to change, and the whole message stays short.
inline void require_printable(std::string_view message) {
  require(platform::printable_line(message) == message,
          "an error message holds a byte outside printable text");
  require(message.size() <= max_error_line, "an error message is longer than 512 bytes");
}
inline void require_printable(const platform::Error& error) { require_printable(error.line()); }
template <platform::DisplayableError E>
void require_printable(const E& error) {
  require_printable(platform::Error::from(error).line());
}

// What an encoder gave, a byte container or an expected one, is exactly `bytes`.
template <class Encoded>
bool encodes_to(const Encoded& encoded, std::span<const std::uint8_t> bytes) {
  if constexpr (requires { encoded.has_value(); })
    return encoded && same_bytes(*encoded, bytes);
  else
    return same_bytes(encoded, bytes);
}

// The common shape of a wire decoder's target: a decode error prints as one printable line; a
// decoded value encodes back to the input (`property` names the failure). Returns the value.
template <class T, class E>
std::optional<T> require_round_trip(std::expected<T, E> decoded, std::span<const std::uint8_t> bytes,
                                    const char* property) {
  if (!decoded) {
    require_printable(decoded.error());
    return std::nullopt;
  }
  require(encodes_to(decoded->encode(), bytes), property);
  return std::move(*decoded);
}

}  // namespace gq::fuzz
