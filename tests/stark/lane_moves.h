#pragma once
// The lane moves of every instruction set on words (stark/detail/lane_transpose.h), the wide ones
// compiled in the test kernel files lane_moves_<isa>.cpp, chosen by name in the transpose tests.

#include "platform/kernel_choice.h"
#include "stark/detail/lane_transpose.h"

namespace gq::stark::test {
namespace portable {
extern const detail::LaneMoveKernel lane_moves;
}  // namespace portable
namespace avx2 {
extern const detail::LaneMoveKernel lane_moves;
}  // namespace avx2
namespace avx512 {
extern const detail::LaneMoveKernel lane_moves;
}  // namespace avx512

extern const platform::KernelChoice<detail::LaneMoveKernel> lane_move_kernels;
}  // namespace gq::stark::test
