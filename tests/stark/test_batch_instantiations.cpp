// The one copy of the batch prover, common data and verifier over the test AIRs (test_airs.h).
#include "stark/batch_instantiation.h"
#include "stark/batch_stark_configs.h"
#include "test_airs.h"

GQ_STARK_BATCH_TEMPLATES(, gq::stark::Tip5TablesConfig, gq::stark::test::AnyTestAir)
GQ_STARK_BATCH_TEMPLATES(, gq::stark::Blake3TablesConfig, gq::stark::test::AnyTestAir)
