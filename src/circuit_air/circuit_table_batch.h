#pragma once
// The batch prover, common data and verifier over the circuit tables, in both table
// configurations, built once (circuit_table_batch.cpp). Every file that proves or verifies a batch
// of CircuitTableAir includes this before its first call, so that it links that copy instead of
// compiling the heaviest templates of the build again.

#include "circuit_air/circuit_table_air.h"
#include "stark/batch_instantiation.h"
#include "stark/batch_stark_configs.h"

GQ_STARK_BATCH_TEMPLATES(extern, gq::stark::Tip5TablesConfig, gq::circuit_air::CircuitTableAir)
GQ_STARK_BATCH_TEMPLATES(extern, gq::stark::Blake3TablesConfig, gq::circuit_air::CircuitTableAir)
