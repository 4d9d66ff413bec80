// The quotient's avx512 kernel over the circuit tables. The constant and public tables evaluate
// here; the ALU table and the boxed ones through their own avx512 files.
#include "circuit_air/circuit_table_air.h"
#include "stark/quotient_kernels_avx512.h"

GQ_STARK_QUOTIENT_KERNEL(avx512, gq::circuit_air::CircuitTableAir);
