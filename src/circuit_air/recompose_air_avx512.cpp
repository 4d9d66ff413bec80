// The recompose table's boxed form evaluated on the avx512 lanes, for the circuit tables' avx512
// quotient kernel.
#include "air/boxed_air_impl.h"
#include "circuit_air/recompose_air.h"
#include "field/detail/packed_goldilocks_avx512.h"

GQ_BOXED_AIR_WIDE_EVAL(gq::field::PackedGoldilocksAvx512, gq::circuit_air::RecomposeAir);
