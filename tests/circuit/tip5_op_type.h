#pragma once
// The Tip5 permutation operation the circuit tests register and look up.

#include "circuit/ops/tip5_perm.h"

namespace gq::circuit::test {

inline const Tip5Config kConfig = Tip5Config::goldilocks_w16_r5();
inline const NpoTypeId kTip5 = "tip5_perm/goldilocks_w16_r5";

}  // namespace gq::circuit::test
