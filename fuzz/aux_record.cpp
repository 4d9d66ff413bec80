// The Quorvanta aux record ("QGA1"): a record that decodes encodes back and has a commitment.

#include "aipow/quorvanta_aux.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto aux = fuzz::require_round_trip(aipow::QuorvantaAux::decode(bytes), bytes,
                                            "a decoded aux record encodes to other bytes");
  if (aux) fuzz::require(aux->commitment().has_value(), "a decoded aux record has no commitment");
  return 0;
}
