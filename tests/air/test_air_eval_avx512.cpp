// The test AIRs (test_airs.h) on the avx512 lanes: their evaluation kernels, and the boxed
// consumer's override.
#include "air/air_eval_kernels_avx512.h"
#include "air/boxed_air_impl.h"
#include "test_airs.h"

GQ_AIR_EVAL_KERNEL(avx512, gq::air::test::DegreeAir);
GQ_AIR_EVAL_KERNEL(avx512, gq::air::test::ConsumerAir);
GQ_BOXED_AIR_WIDE_EVAL(gq::field::PackedGoldilocksAvx512, gq::air::test::ConsumerAir);
