# The AVX-512 kernels under emulation, for building machines that run AVX2 but not AVX-512.
#
# gq_add_avx512_emulated_suite(<folder> SOURCES ... [KERNEL_SOURCES ...] LIBS ...) adds the test
# program <folder>_avx512_emulated_tests (ctest label <folder>_avx512_emulated, which
# `-L <folder>` also selects). Its sources and its own kernel files, and a second copy of the
# AVX-512 kernel files of every library it links, are compiled with
# tests/support/avx512_emulation.h forced first and the AVX2 flags: SIMDe implements the AVX-512
# intrinsics on AVX2, and the tables of those kernels then say that they run on AVX2
# (GQ_KERNEL_ISA). The copies come before the libraries on the link line, so the linker takes
# their tables, not the real ones, and the suites' kernel tests, written over every kernel the
# host runs, hold the AVX-512 kernels word for word to their portable twins. Only the kernel files
# are copied; the rest of each library is the ordinary one. The program runs only where AVX2 does.
#
# Included once, by the top-level CMakeLists.txt, before the test folders.
include_guard(GLOBAL)
include(CheckIncludeFileCXX)

set(_gq_emulation_prelude ${PROJECT_SOURCE_DIR}/tests/support/avx512_emulation.h)
# - the prelude, forced first, and the AVX2 flags it emulates on;
# - SIMDe passes its 512-bit values by value through functions it does not inline; the ABI note
#   GCC prints for that concerns only these programs;
# - -O1 in place of the build type's -O3, at which an emulated transform file takes minutes to
#   compile for nothing a test needs. In the sanitizer build the programs' own files keep its
#   lower level (GQ_SANITIZE_OPTIMIZE, cmake/GqSanitizers.cmake), but the kernel copies take -O1
#   too: at -Og every SIMDe operation is a call of its own, and the emulated transforms of the
#   sanitized tests ran twice as long for it (a few seconds more of compiling);
# - no forced inlining of the kernels (platform/inline.h): forced into their callers, each a body
#   of thousands of emulated operations, they take far longer to compile and run no faster;
# - GCC 12's weaker flow analysis at -O1 warns of uninitialised members inside std::variant moves
#   that the -O3 build does not see.
set(_gq_emulation_options "SHELL:-include ${_gq_emulation_prelude}" ${GQ_ISA_FLAGS_avx2} -Wno-psabi
                          -Wno-maybe-uninitialized -DGQ_NO_FORCED_INLINE)
if(NOT GQ_SANITIZE)
  list(APPEND _gq_emulation_options -O1)
endif()

# Whether this machine runs AVX2 and not AVX-512: the only machines the emulation serves.
set(_gq_probe ${CMAKE_BINARY_DIR}/CMakeFiles/gq_avx512_emulation_probe.cpp)
file(WRITE ${_gq_probe}
  "int main() {\n"
  "  __builtin_cpu_init();\n"
  "  return __builtin_cpu_supports(\"x86-64-v3\") && !__builtin_cpu_supports(\"x86-64-v4\") ? 0 : 1;\n"
  "}\n")
try_run(_gq_probe_run _gq_probe_compiled ${CMAKE_BINARY_DIR}/CMakeFiles/gq_avx512_emulation_probe ${_gq_probe})
if(_gq_probe_compiled AND _gq_probe_run EQUAL 0)
  set(GQ_AVX512_EMULATION ON)
  check_include_file_cxx(simde/x86/avx512.h _gq_have_simde)
  if(NOT _gq_have_simde)
    message(FATAL_ERROR "The AVX-512 emulated tests need SIMDe (libsimde-dev): run scripts/install-deps")
  endif()
else()
  set(GQ_AVX512_EMULATION OFF)
endif()

# The emulated copies of the AVX-512 kernel files of `lib` (an object library, named in `out`), or
# "" when it has none; made on first use.
function(_gq_emulated_kernels lib out)
  set(${out} "" PARENT_SCOPE)
  if(NOT TARGET ${lib})
    return()
  endif()
  get_target_property(sources ${lib} GQ_AVX512_KERNEL_SOURCES)
  if(NOT sources)
    return()
  endif()
  set(copy ${lib}_avx512_emulated)
  if(NOT TARGET ${copy})
    add_library(${copy} OBJECT ${sources})
    target_link_libraries(${copy} PRIVATE ${lib})
    target_compile_options(${copy} PRIVATE ${_gq_emulation_options})
    if(GQ_SANITIZE)
      target_compile_options(${copy} PRIVATE -O1)
    endif()
  endif()
  set(${out} ${copy} PARENT_SCOPE)
endfunction()

# Every library of ours that `lib` links, itself included, depth first.
function(_gq_link_closure lib out)
  set(seen ${${out}})
  if(lib IN_LIST seen OR NOT lib MATCHES "^gq_" OR NOT TARGET ${lib})
    set(${out} ${seen} PARENT_SCOPE)
    return()
  endif()
  list(APPEND seen ${lib})
  get_target_property(links ${lib} LINK_LIBRARIES)
  if(links)
    foreach(link IN LISTS links)
      _gq_link_closure(${link} seen)
    endforeach()
  endif()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(gq_add_avx512_emulated_suite folder)
  if(NOT GQ_AVX512_EMULATION)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;KERNEL_SOURCES;LIBS" ${ARGN})
  set(closure "")
  foreach(lib IN LISTS ARG_LIBS)
    _gq_link_closure(${lib} closure)
  endforeach()
  set(copies "")
  foreach(lib IN LISTS closure)
    _gq_emulated_kernels(${lib} copy)
    if(copy)
      list(APPEND copies ${copy})
    endif()
  endforeach()
  set(target ${folder}_avx512_emulated_tests)
  gq_add_test_suite(${folder}_avx512_emulated TEST_PREFIX "avx512_emulated/"
                    SOURCES ${ARG_SOURCES} ${ARG_KERNEL_SOURCES} LIBS ${copies} ${ARG_LIBS})
  target_compile_options(${target} PRIVATE ${_gq_emulation_options})
  target_compile_definitions(${target} PRIVATE GQ_AVX512_EMULATED=1)
  # The precompiled header of the other suites was built without the prelude.
  set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()
