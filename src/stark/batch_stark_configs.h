#pragma once
// The three instantiations of the batch STARK configuration, one per proof layer (the layers of
// fri/configurations.h). In all three log_blowup x num_queries = 60, extensions live on cosets of
// shift 7 and zero-knowledge blinding is off.
//
//   L0  the AI-PoW composite AIR: Tip5 trees (cap height 0), duplex transcript, log blowup 4 and
//       15 queries up to 16384 trace rows (else 2 and 30), final polynomial of 1, arity 2;
//   L1  circuit tables, first recursion layer: Tip5 trees (cap height 4), duplex transcript,
//       log blowup 3, 20 queries, final polynomial of 4 coefficients, folding arity up to 8;
//   L2  circuit tables, final layer: BLAKE3 trees (cap height 4), the byte transcript starting
//       with the layer's domain bytes, log blowup 5, 12 queries, final length 4, arity up to 8.

#include <cstdint>

#include "fri/configurations.h"
#include "stark/batch_stark_config.h"

namespace gq::stark {

using Tip5TablesConfig = BatchStarkConfig<fri::L1Mmcs, fri::L1Challenger>;
using Tip5CompositeConfig = BatchStarkConfig<fri::L0Mmcs, fri::L0Challenger>;
using Blake3TablesConfig = BatchStarkConfig<fri::L2Mmcs, fri::L2Challenger>;

// Layer L1's configuration.
Tip5TablesConfig tip5_tables_config();
// Layer L0's configuration for a composite trace of `trace_height` rows.
Tip5CompositeConfig tip5_composite_config(std::uint64_t trace_height);
// Layer L2's configuration.
Blake3TablesConfig blake3_tables_config();

}  // namespace gq::stark
