#pragma once
// What the field's vector code needs of the instruction sets the build targets (-march=native
// decides): `__AVX2__` for the four-lane kernels, and `GQ_FIELD_AVX512` for the eight-lane ones,
// which need AVX-512 F (unsigned compares into masks, masked additions, the unsigned minimum)
// and DQ (the 64-bit low product).

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#define GQ_FIELD_AVX512 1
#endif
