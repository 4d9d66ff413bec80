// The Tip5 permutation table's evaluation on the avx2 lanes, and its boxed form's override for
// them, for the circuit tables' avx2 quotient kernel.
#include "air/boxed_air_impl.h"
#include "circuit_air/tip5_circuit_air.h"
#include "circuit_air/tip5_circuit_air_impl.h"
#include "field/detail/packed_goldilocks_avx2.h"

namespace gq::circuit_air {

template void Tip5CircuitAir::eval(air::ProverFolder<field::PackedGoldilocksAvx2>&) const;

}  // namespace gq::circuit_air

GQ_BOXED_AIR_WIDE_EVAL(gq::field::PackedGoldilocksAvx2, gq::circuit_air::Tip5CircuitAir);
