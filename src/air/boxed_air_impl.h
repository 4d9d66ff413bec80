#pragma once
// The wide evaluation overrides of a boxed AIR (air.h), for the kernel files of the folder that
// owns the AIR: each defines the override of its own lane type with
//   GQ_BOXED_AIR_WIDE_EVAL(field::PackedGoldilocksAvx2, Foo);   // in foo_avx2.cpp
// next to the instantiation of Foo::eval for that lane type. Baseline files never include this
// header: a box built there refers to the overrides, which only the kernel files define.

#include "air/air.h"

namespace gq::air::detail {

template <Air A>
void BoxedAirOf<A>::eval_prover(ProverFolder<field::PackedGoldilocksAvx2>& folder) const {
  air_.eval(folder);
}

template <Air A>
void BoxedAirOf<A>::eval_prover(ProverFolder<field::PackedGoldilocksAvx512>& folder) const {
  air_.eval(folder);
}

}  // namespace gq::air::detail

#define GQ_BOXED_AIR_WIDE_EVAL(Lanes, A) \
  template void ::gq::air::detail::BoxedAirOf<A>::eval_prover(::gq::air::ProverFolder<Lanes>&) const
