// The table AIRs evaluated at groups of points on the avx2 lanes, for the comparisons with the
// scalar folder (table_test_support.h).
#include "air/air_eval_kernels_avx2.h"
#include "circuit_air/alu_air.h"
#include "circuit_air/public_air.h"
#include "circuit_air/tip5_circuit_air.h"

GQ_AIR_EVAL_KERNEL(avx2, gq::circuit_air::AluAir);
GQ_AIR_EVAL_KERNEL(avx2, gq::circuit_air::Tip5CircuitAir);
GQ_AIR_EVAL_KERNEL(avx2, gq::circuit_air::WitnessSendAir);
