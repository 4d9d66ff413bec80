// The two Tip5 layers: L0 (fast permutation) and L1 (plain permutation).
#include "fri/configurations.h"
#include "fri/detail/instantiate.h"

namespace gq::fri {

GQ_FRI_INSTANTIATE_CONFIGURATION(L0Mmcs, L0Challenger)
GQ_FRI_INSTANTIATE_CONFIGURATION(L1Mmcs, L1Challenger)

}  // namespace gq::fri
