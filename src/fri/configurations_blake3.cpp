// The BLAKE3 layer L2.
#include "fri/configurations.h"
#include "fri/detail/instantiate.h"

namespace gq::fri {

GQ_FRI_INSTANTIATE_CONFIGURATION(L2Mmcs, L2Challenger)

}  // namespace gq::fri
