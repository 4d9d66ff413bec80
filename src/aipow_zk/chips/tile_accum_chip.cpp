/*
 * Instantiates the tile accumulation evaluation for the baseline builders declared extern in the
 * header.
 */
#include "aipow_zk/chips/tile_accum_chip.h"

#include "aipow_zk/chips/tile_accum_chip_impl.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, TileAccumChip);

}  // namespace gq::aipow_zk::chips
