#pragma once
// Cue: decoding a jam bit stream into a noun.
//
// `cue` trusts its input's size and structure only as far as the stream itself: it allocates no
// more than the input can describe, and fails with a CueError on a truncated stream or a bad
// back-reference. Outside bytes go through `cue_with_limits`, which first walks the stream's
// structure against CueLimits without allocating, then cues, then re-jams the result and
// demands the same bytes: only the canonical encoding of a noun is accepted.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "noun/cue_error.h"
#include "noun/cue_limits.h"
#include "noun/noun.h"
#include "noun/noun_slab.h"

namespace gq::noun {

// Decodes `bytes` into `slab` and sets the result as its root. Bits after the root item are not
// looked at. A length code whose zero run exceeds 64 bits is a fatal error here (its length does
// not fit 64 bits); `cue_with_limits` reports it as a value. On failure the slab keeps what was
// allocated.
[[nodiscard]] std::expected<Noun, CueError> cue(NounSlab& slab, std::span<const std::uint8_t> bytes);

// Decodes untrusted bytes under `limits` into a new slab whose root is the noun.
[[nodiscard]] std::expected<NounSlab, GuardedCueError> cue_with_limits(std::span<const std::uint8_t> bytes,
                                                                       const CueLimits& limits);

// Reads the length prefix of a length code at `cursor` and returns the announced bit count b
// (0 for the one-bit code of 0), leaving the cursor on the first value bit. A zero run over 64
// is LimitExceeded(label); a prefix running off the stream is Cue(TruncatedBuffer).
[[nodiscard]] std::expected<std::uint64_t, GuardedCueError> read_jam_length(
    std::uint64_t& cursor, std::span<const std::uint8_t> bytes, std::uint64_t total_bits,
    std::string_view label);

}  // namespace gq::noun
