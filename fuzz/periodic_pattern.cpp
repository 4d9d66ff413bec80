// A periodic pattern from its six wire bytes (the bytes after them give an offset): a pattern that
// decodes encodes back, lists its indices in ascending order, and is rebuilt from that list.

#include <algorithm>

#include "aipow/periodic_pattern.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gq;
  if (size < 6) return 0;
  const std::span<const std::uint8_t, 6> wire(data, 6);
  std::uint32_t offset = 0;
  for (std::size_t i = 6; i < std::min<std::size_t>(size, 10); ++i)
    offset |= std::uint32_t{data[i]} << (8 * (i - 6));

  const auto pattern = fuzz::require_round_trip(aipow::PeriodicPattern::decode(wire), wire,
                                                "a decoded pattern encodes to other bytes");
  if (!pattern) return 0;
  fuzz::require(pattern->is_canonical(), "a decoded pattern is not canonical");
  if (auto top = pattern->max_index(); !top) fuzz::require_printable(top.error());
  if (auto count = pattern->index_count(); !count) fuzz::require_printable(count.error());
  (void)aipow::valid_pattern_offset(*pattern, offset);
  if (auto shifted = pattern->indices_with_offset(offset, 64); !shifted)
    fuzz::require_printable(shifted.error());

  auto list = pattern->indices(64);
  if (!list) {
    fuzz::require_printable(list.error());
    return 0;
  }
  fuzz::require(std::is_sorted(list->begin(), list->end()), "pattern indices are not ascending");
  auto rebuilt = aipow::PeriodicPattern::from_indices(*list);
  fuzz::require(rebuilt && rebuilt->indices(64) == list, "a pattern rebuilt from its indices lists others");
  return 0;
}
