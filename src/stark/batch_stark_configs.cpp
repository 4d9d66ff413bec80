/*
 * Pairs each layer's starting transcript with its commitment scheme; only the composite
 * configuration depends on an input, the trace height.
 */
#include "stark/batch_stark_configs.h"

namespace gq::stark {

Tip5TablesConfig tip5_tables_config() { return {fri::L1Challenger{}, fri::l1_pcs()}; }

Tip5CompositeConfig tip5_composite_config(std::uint64_t trace_height) {
  return {fri::L0Challenger{}, fri::l0_pcs(trace_height)};
}

Blake3TablesConfig blake3_tables_config() {
  return {hash::SerializingChallenger::final_layer(), fri::l2_pcs()};
}

}  // namespace gq::stark
