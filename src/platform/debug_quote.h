#pragma once
// The debug form of a text, as every structural rendering of an error or record shows one.

#include <string>
#include <string_view>

namespace gq::platform {

// `text` in double quotes. A quote, a backslash, \n, \r, \t and NUL become \" \\ \n \r \t \0;
// every other control byte and DEL become \u{x} (lower-case hex, no leading zeros); all other
// bytes, UTF-8 included, pass unchanged.
std::string debug_quote(std::string_view text);

}  // namespace gq::platform
