#pragma once
// The builders every chip is compiled for. A chip header declares them `extern` with
// GQ_CHIP_EVAL_INSTANTIATIONS(extern, Chip); the chip's .cpp file, which includes the chip's
// _impl.h, instantiates them with GQ_CHIP_EVAL_INSTANTIATIONS(, Chip). The big constraint sets are
// so compiled once, not in every file that evaluates the composite AIR.

#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"

// The eight-lane quotient evaluation exists only in builds that target AVX-512.
#if defined(GQ_FIELD_AVX512)
#define GQ_CHIP_EVAL_WIDE_INSTANTIATION(PREFIX, CHIP) \
  PREFIX template void CHIP::eval(::gq::air::ProverFolder<::gq::field::PackedGoldilocksAvx512>&);
#else
#define GQ_CHIP_EVAL_WIDE_INSTANTIATION(PREFIX, CHIP)
#endif

#define GQ_CHIP_EVAL_INSTANTIATIONS(PREFIX, CHIP)                                           \
  PREFIX template void CHIP::eval(::gq::air::SymbolicAirBuilder&);                          \
  PREFIX template void CHIP::eval(::gq::air::ProverFolder<::gq::field::Goldilocks>&);       \
  PREFIX template void CHIP::eval(::gq::air::ProverFolder<::gq::field::PackedGoldilocks>&); \
  GQ_CHIP_EVAL_WIDE_INSTANTIATION(PREFIX, CHIP)                                             \
  PREFIX template void CHIP::eval(::gq::air::VerifierFolder&)
