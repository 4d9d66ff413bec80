#pragma once
// The lane types the prover folders evaluate with, named by the interfaces that exist in every
// build (the evaluation overloads of `BoxedAir`, the instantiations an AIR declares):
//   Goldilocks                one point
//   PackedGoldilocksPortable  four points in plain scalar code (field/packed_goldilocks.h)
//   PackedGoldilocksAvx2      four points in an AVX2 register
//   PackedGoldilocksAvx512    eight points in an AVX-512 register
// The two wide types are only declared (field/packed_goldilocks.h): their definitions compile only
// in the files of their instruction set, so that an evaluation with them exists only where a
// kernel file instantiates it.

#include "field/goldilocks.h"
#include "field/packed_goldilocks.h"
