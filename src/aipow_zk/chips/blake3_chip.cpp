/*
 * Explicitly instantiates the Blake3Chip evaluation template through the baseline macro.
 */
#include "aipow_zk/chips/blake3_chip.h"

#include "aipow_zk/chips/blake3_chip_impl.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, Blake3Chip);

}  // namespace gq::aipow_zk::chips
