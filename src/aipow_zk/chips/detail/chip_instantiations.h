#pragma once
// The builders every chip is compiled for. A chip header declares them `extern` with
// GQ_CHIP_EVAL_INSTANTIATIONS(extern, Chip); the chip's .cpp file, which includes the chip's
// _impl.h, instantiates the baseline ones with GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(, Chip), and
// the chip's kernel files (<chip>_avx2.cpp, <chip>_avx512.cpp) the one of their wide lane type
// with GQ_CHIP_EVAL_WIDE_INSTANTIATION(, Chip, lane type). The big constraint sets are so
// compiled once, not in every file that evaluates the composite AIR, and the wide evaluations
// only with their instruction set's flags.

#include "air/lane_types.h"
#include "air/prover_folder.h"
#include "air/symbolic_air_builder.h"
#include "air/verifier_folder.h"
#include "field/goldilocks.h"

#define GQ_CHIP_EVAL_WIDE_INSTANTIATION(PREFIX, CHIP, LANES) \
  PREFIX template void CHIP::eval(::gq::air::ProverFolder<LANES>&)

#define GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(PREFIX, CHIP)                                          \
  PREFIX template void CHIP::eval(::gq::air::SymbolicAirBuilder&);                                  \
  PREFIX template void CHIP::eval(::gq::air::ProverFolder<::gq::field::Goldilocks>&);               \
  PREFIX template void CHIP::eval(::gq::air::ProverFolder<::gq::field::PackedGoldilocksPortable>&); \
  PREFIX template void CHIP::eval(::gq::air::VerifierFolder&)

#define GQ_CHIP_EVAL_INSTANTIATIONS(PREFIX, CHIP)                                     \
  GQ_CHIP_EVAL_BASELINE_INSTANTIATIONS(PREFIX, CHIP);                                 \
  GQ_CHIP_EVAL_WIDE_INSTANTIATION(PREFIX, CHIP, ::gq::field::PackedGoldilocksAvx2);   \
  GQ_CHIP_EVAL_WIDE_INSTANTIATION(PREFIX, CHIP, ::gq::field::PackedGoldilocksAvx512)
