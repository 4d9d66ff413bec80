// The composite AIR on the avx512 lanes: its evaluation, and the quotient's avx512 kernel over it.
#include "aipow_zk/composite_air.h"
#include "aipow_zk/composite_air_impl.h"
#include "stark/quotient_kernels_avx512.h"

namespace gq::aipow_zk {

template void CompositeFullAir::eval(air::ProverFolder<field::PackedGoldilocksAvx512>&) const;

}  // namespace gq::aipow_zk

GQ_STARK_QUOTIENT_KERNEL(avx512, gq::aipow_zk::CompositeFullAir);
