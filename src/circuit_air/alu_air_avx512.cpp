// The ALU table's evaluation on the avx512 lanes, for the circuit tables' avx512 quotient kernel.
#include "circuit_air/alu_air.h"
#include "circuit_air/alu_air_impl.h"
#include "field/detail/packed_goldilocks_avx512.h"

namespace gq::circuit_air {

template void AluAir::eval(air::ProverFolder<field::PackedGoldilocksAvx512>&) const;

}  // namespace gq::circuit_air
