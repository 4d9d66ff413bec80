/*
 * Compiles the jackpot constraints once for the symbolic, scalar, portable packed and verifier
 * builders.
 */
#include "aipow_zk/chips/jackpot_chip.h"

#include "aipow_zk/chips/jackpot_chip_impl.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, JackpotChip);

}  // namespace gq::aipow_zk::chips
