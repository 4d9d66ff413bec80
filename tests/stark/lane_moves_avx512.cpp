// The avx512 lane moves on words, for the transpose tests (lane_moves.h).
#include "lane_moves.h"
#include "stark/detail/lane_transpose_avx512.h"

namespace gq::stark::test::avx512 {

constinit const detail::LaneMoveKernel lane_moves =
    detail::lane_move_kernel_over<field::PackedGoldilocksAvx512>("avx512", GQ_KERNEL_ISA(Avx512));

}  // namespace gq::stark::test::avx512
