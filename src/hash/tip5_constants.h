#pragma once
// The constants of the Tip5 permutation, for code outside this folder that proves the
// permutation rather than computing it (the circuit's Tip5 permutation table): the byte S-box T,
// the first column of the circulant linear layer and the 80 round constants, canonical and
// round-major. They are the very arrays the permutation kernels read.

#include "hash/detail/tip5_constants.h"

namespace gq::hash {

using detail::tip5_lookup_lanes;
using detail::tip5_lookup_table;
using detail::tip5_mds_column;
using detail::tip5_round_constants;
using detail::tip5_rounds;

}  // namespace gq::hash
