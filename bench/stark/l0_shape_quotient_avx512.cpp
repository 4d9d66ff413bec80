// The quotient's avx512 kernel over the L0-shaped AIR of the prove benchmark.
#include "l0_shape_air.h"
#include "stark/quotient_kernels_avx512.h"

GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::bench::L0ShapeAir);
