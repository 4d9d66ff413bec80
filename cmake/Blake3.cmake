# The reference BLAKE3 C library, built from the C sources that Debian's librust-blake3-dev
# installs. Its dispatcher picks the widest SIMD kernel the processor has at run time, so all
# x86-64 assembly kernels are assembled whatever machine builds them.
set(GQ_BLAKE3_DIR "" CACHE PATH "Folder holding the BLAKE3 reference C sources (blake3.h, blake3.c, ...)")
if(NOT GQ_BLAKE3_DIR)
  file(GLOB _gq_blake3_candidates LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
  list(SORT _gq_blake3_candidates COMPARE NATURAL ORDER DESCENDING)
  foreach(_dir IN LISTS _gq_blake3_candidates)
    if(EXISTS ${_dir}/blake3.h AND EXISTS ${_dir}/blake3_dispatch.c)
      set(GQ_BLAKE3_DIR ${_dir})
      break()
    endif()
  endforeach()
endif()
if(NOT GQ_BLAKE3_DIR OR NOT EXISTS ${GQ_BLAKE3_DIR}/blake3.h)
  message(FATAL_ERROR
    "BLAKE3 C sources not found. Install Debian's librust-blake3-dev (scripts/install-deps does) "
    "or point GQ_BLAKE3_DIR at a folder holding blake3.h and blake3_dispatch.c.")
endif()
message(STATUS "BLAKE3 C sources: ${GQ_BLAKE3_DIR}")

add_library(blake3 STATIC
  ${GQ_BLAKE3_DIR}/blake3.c
  ${GQ_BLAKE3_DIR}/blake3_dispatch.c
  ${GQ_BLAKE3_DIR}/blake3_portable.c
  ${GQ_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S
  ${GQ_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
  ${GQ_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S
  ${GQ_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
target_include_directories(blake3 SYSTEM PUBLIC ${GQ_BLAKE3_DIR})
set_target_properties(blake3 PROPERTIES C_STANDARD 99)
target_compile_options(blake3 PRIVATE -w)
