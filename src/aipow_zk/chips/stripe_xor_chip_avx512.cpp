// StripeXorChip's evaluation on the avx512 lanes, for the composite AIR's avx512 quotient kernel.
#include "aipow_zk/chips/stripe_xor_chip.h"
#include "aipow_zk/chips/stripe_xor_chip_impl.h"
#include "field/detail/packed_goldilocks_avx512.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_WIDE_INSTANTIATION(, StripeXorChip, ::gq::field::PackedGoldilocksAvx512);

}  // namespace gq::aipow_zk::chips
