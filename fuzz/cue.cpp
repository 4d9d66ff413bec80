// Jammed bytes from outside, cued under the program's limits: a noun whose jam is the input
// (only the canonical encoding is accepted), or an error that prints as one printable line once
// the certificate layer reports it.

#include "certificate/certificate_error.h"
#include "noun/cue.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  auto slab = noun::cue_with_limits(bytes, noun::CueLimits{});
  if (!slab) {
    fuzz::require_printable(certificate::cue_refused(slab.error()));
    return 0;
  }
  fuzz::require(fuzz::same_bytes(slab->jam(), bytes), "a cued noun jams to other bytes");
  return 0;
}
