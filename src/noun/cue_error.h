#pragma once
// CueError: the ways a jam bit stream fails to decode.

#include <string_view>

namespace gq::noun {

enum class CueError { BadBackref, BackrefTooBig, TruncatedBuffer };

// "cue: Bad backref", "cue: backref too big", "cue: truncated buffer".
std::string_view error_message(CueError e);
// The variant name: "BadBackref", ...
std::string_view debug_name(CueError e);

}  // namespace gq::noun
