// The recompose table's boxed form evaluated on the avx2 lanes, for the circuit tables' avx2
// quotient kernel.
#include "air/boxed_air_impl.h"
#include "circuit_air/recompose_air.h"
#include "field/detail/packed_goldilocks_avx2.h"

GQ_BOXED_AIR_WIDE_EVAL(gq::field::PackedGoldilocksAvx2, gq::circuit_air::RecomposeAir);
