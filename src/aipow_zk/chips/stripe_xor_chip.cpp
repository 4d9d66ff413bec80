/*
 * Instantiates the stripe XOR evaluation for the baseline builders declared extern in the header.
 */
#include "aipow_zk/chips/stripe_xor_chip.h"

#include "aipow_zk/chips/stripe_xor_chip_impl.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, StripeXorChip);

}  // namespace gq::aipow_zk::chips
