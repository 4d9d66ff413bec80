// The quotient's avx512 kernel over the test AIRs (test_airs.h), for every suite that proves them.
#include "stark/quotient_kernels_avx512.h"
#include "test_airs.h"

GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::AnyTestAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::FibonacciAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::ProgramAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::ProducerAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::ConsumerAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::PeriodicAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::HighDegreeAir);
GQ_STARK_QUOTIENT_KERNEL(avx512, gq::stark::test::CurrentRowProgramAir);
