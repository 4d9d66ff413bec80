// The composite AIR on the avx2 lanes: its evaluation, and the quotient's avx2 kernel over it.
#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_air_impl.h"
#include "stark/quotient_kernels_avx2.h"

namespace gq::aipow_zk {

template void CompositeFullAir::eval(air::ProverFolder<field::PackedGoldilocksAvx2>&) const;

}  // namespace gq::aipow_zk

GQ_STARK_QUOTIENT_KERNEL(avx2, gq::aipow_zk::CompositeFullAir);
