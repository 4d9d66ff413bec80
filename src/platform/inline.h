#pragma once
// Forced inlining of the SIMD lane kernels and the field arithmetic they are built from. In an
// optimised build it keeps the butterfly, permutation and constraint loops in registers. The
// sanitizer build defines GQ_NO_FORCED_INLINE: at -Og, forcing every kernel into every caller
// made the largest transform file compile about four times as long (131 s against 28 s), and the
// instrumentation checks the same code either way.
#if defined(GQ_NO_FORCED_INLINE)
#define GQ_ALWAYS_INLINE
#define GQ_ALWAYS_INLINE_LAMBDA
#else
// Before a declaration.
#define GQ_ALWAYS_INLINE [[gnu::always_inline]]
// After a lambda's parameter list, or among a declaration's specifiers.
#define GQ_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#endif
