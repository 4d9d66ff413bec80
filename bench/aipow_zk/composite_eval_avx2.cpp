// The composite AIR's evaluation at a group of points on the avx2 lanes, for the benchmark.
#include "aipow_zk/composite_air.h"
#include "air/air_eval_kernels_avx2.h"

GQ_AIR_EVAL_KERNEL(avx2, gq::aipow_zk::CompositeFullAir);
