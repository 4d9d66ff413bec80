// TileAccumChip's evaluation on the avx2 lanes, for the composite AIR's avx2 quotient kernel.
#include "aipow_zk/chips/tile_accum_chip.h"
#include "aipow_zk/chips/tile_accum_chip_impl.h"
#include "field/detail/packed_goldilocks_avx2.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_WIDE_INSTANTIATION(, TileAccumChip, ::gq::field::PackedGoldilocksAvx2);

}  // namespace gq::aipow_zk::chips
