// The 52-byte mining config and what is read from it: its trailer, its patterns' sizes and index
// lists, its work factor. A config that decodes encodes back to the same bytes.

#include "aipow/mining_config.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  const std::span bytes(data, size);
  const auto config = fuzz::require_round_trip(aipow::MiningConfig::decode(bytes), bytes,
                                               "a decoded mining config encodes to other bytes");
  if (!config) return 0;
  if (auto trailer = aipow::decode_config_trailer(config->trailer); !trailer)
    fuzz::require_printable(trailer.error());
  if (auto factor = config->work_factor(); !factor) fuzz::require_printable(factor.error());
  for (const aipow::PeriodicPattern& pattern : {config->row_pattern, config->col_pattern}) {
    if (auto count = pattern.index_count(); !count) fuzz::require_printable(count.error());
    if (auto list = pattern.indices(64); !list) fuzz::require_printable(list.error());
  }
  return 0;
}
