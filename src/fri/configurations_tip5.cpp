// The two Tip5 layers, L0 and L1: one Merkle scheme and one transcript type serve both.
#include "fri/configurations.h"

#include <type_traits>

#include "fri/detail/instantiate.h"

namespace gq::fri {

static_assert(std::is_same_v<L0Mmcs, L1Mmcs> && std::is_same_v<L0Challenger, L1Challenger>);
GQ_FRI_INSTANTIATE_CONFIGURATION(L0Mmcs, L0Challenger)
template std::pair<CapOf<L0Mmcs>, BaseTreeOf<L0Mmcs>> commit_traces_streamed<L0Mmcs>(
    const TwoAdicPcs<L0Mmcs>&, std::span<const field::MatrixView<field::Goldilocks>>);
template std::pair<CapOf<L0Mmcs>, BaseTreeOf<L0Mmcs>> commit_traces_streamed_to_coefficients<L0Mmcs>(
    const TwoAdicPcs<L0Mmcs>&, std::span<const field::MatrixViewMut<field::Goldilocks>>,
    std::span<const std::vector<std::size_t>>);

}  // namespace gq::fri
