// The composite AIR's evaluation at a group of points on the avx512 lanes, for the benchmark.
#include "aipow_zk/composite_air.h"
#include "air/air_eval_kernels_avx512.h"

GQ_AIR_EVAL_KERNEL(avx512, gq::aipow_zk::CompositeFullAir);
