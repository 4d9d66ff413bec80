/*
 * Instantiates the tile reduction evaluation for the baseline builders declared extern in the
 * header.
 */
#include "aipow_zk/chips/tile_reduce_chip.h"

#include "aipow_zk/chips/tile_reduce_chip_impl.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, TileReduceChip);

}  // namespace gq::aipow_zk::chips
