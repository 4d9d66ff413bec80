// The composite AIR and its chips evaluated at groups of points on the avx2 lanes, for the
// comparisons with the scalar folder (chips_test_support.h, composite_checker_test.cpp).
#include "aipow_zk/chips/blake3_chip.h"
#include "aipow_zk/chips/fold_chip.h"
#include "aipow_zk/chips/jackpot_chip.h"
#include "aipow_zk/chips/stripe_xor_chip.h"
#include "aipow_zk/chips/tile_accum_chip.h"
#include "aipow_zk/chips/tile_reduce_chip.h"
#include "aipow_zk/composite_air.h"
#include "air/air_eval_kernels_avx2.h"

GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::CompositeFullAir);
GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::chips::Blake3Chip);
GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::chips::FoldChip);
GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::chips::JackpotChip);
GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::chips::StripeXorChip);
GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::chips::TileAccumChip);
GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::chips::TileReduceChip);
