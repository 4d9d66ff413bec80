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

// A kernel AddressSanitizer leaves out: under it, the function stays out of line and its own
// accesses go unchecked. Only for kernels that touch nothing but their locals, the state the
// caller hands over and constant tables at fixed offsets (the Tip5 rounds): there the checks
// can find nothing, yet they were most of the sanitizer suite's time (about 500 checks a round,
// on table reads and spill slots). The callers that load rows and store results stay checked,
// and UndefinedBehaviorSanitizer still covers the kernel. Only where the kernels are forced
// inline (the sanitizer build's few optimised files, compiled without use-after-scope poisoning):
// every helper must be inlined into such a function, since a helper left as a call of its own,
// checked, would read the function's locals where the sanitizer has set up no frame.
#if defined(__SANITIZE_ADDRESS__) && !defined(GQ_NO_FORCED_INLINE)
#define GQ_ADDRESS_UNCHECKED_KERNELS 1
#define GQ_ADDRESS_UNCHECKED __attribute__((noinline, no_sanitize_address))
#else
#define GQ_ADDRESS_UNCHECKED
#endif
