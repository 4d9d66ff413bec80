// The one copy of the batch prover, common data and verifier over the circuit tables.
#include "circuit_air/circuit_table_batch.h"

GQ_STARK_BATCH_TEMPLATES(, gq::stark::Tip5TablesConfig, gq::circuit_air::CircuitTableAir)
GQ_STARK_BATCH_TEMPLATES(, gq::stark::Blake3TablesConfig, gq::circuit_air::CircuitTableAir)
