/*
 * Compiles the fold constraints once for the symbolic, scalar, portable packed and verifier
 * builders.
 */
#include "aipow_zk/chips/fold_chip.h"

#include "aipow_zk/chips/fold_chip_impl.h"

namespace gq::aipow_zk::chips {

GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, FoldChip);

}  // namespace gq::aipow_zk::chips
