// The avx512 lane moves on words, for the transpose benchmark.
#include "stark/detail/lane_transpose_avx512.h"

namespace gq::stark::bench::avx512 {

extern const detail::LaneMoveKernel lane_moves;
constinit const detail::LaneMoveKernel lane_moves =
    detail::lane_move_kernel_over<field::PackedGoldilocksAvx512>("avx512", GQ_KERNEL_ISA(Avx512));

}  // namespace gq::stark::bench::avx512
