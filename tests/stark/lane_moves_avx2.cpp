// The avx2 lane moves on words, for the transpose tests (lane_moves.h).
#include "lane_moves.h"
#include "stark/detail/lane_transpose_avx2.h"

namespace gq::stark::test::avx2 {

constinit const detail::LaneMoveKernel lane_moves =
    detail::lane_move_kernel_over<field::PackedGoldilocksAvx2>("avx2", GQ_KERNEL_ISA(Avx2));

}  // namespace gq::stark::test::avx2
