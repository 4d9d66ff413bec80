# The AVX-512 kernels under emulation, for machines whose compiler does not target AVX-512.
#
# gq_add_avx512_emulated_suite(<folder> SOURCES ... LIBS ...) adds the test program
# <folder>_avx512_emulated_tests (ctest label <folder>_avx512_emulated, which `-L <folder>` also
# selects): its sources, and a twin of every gq_ library in LIBS and below it, are compiled with
# tests/support/avx512_emulation.h forced first. That header maps the AVX-512 intrinsics onto
# SIMDe's portable implementations and selects the eight-lane code, so the existing kernel tests,
# written over every kernel the build compiles, hold the AVX-512 kernels word for word to their
# portable twins. The twins are whole copies, not only the kernel files: a library compiled without
# the eight-lane code has other class layouts (the AIR's 8-lane overloads) and other kernel lists,
# and mixing the two in one program would break the one-definition rule. gq_platform, which no
# vector code reaches, is shared.
#
# Nothing is added where the compiler already targets every AVX-512 extension the kernels use
# (the ordinary suites run them natively there), nor where it does not target AVX2, which the
# eight-lane kernels build on.
#
# Included once, by the top-level CMakeLists.txt, before the test folders.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CheckIncludeFileCXX)

set(_gq_emulation_prelude ${PROJECT_SOURCE_DIR}/tests/support/avx512_emulation.h)
# For every file of the twins and of the programs (PUBLIC on the twins carries them on):
# - the prelude, forced first;
# - SIMDe passes its 512-bit values by value through functions it does not inline; the ABI note
#   GCC prints for that concerns only these test programs;
# - -O1, after the build type's -O3 and so winning: -O3 takes about twice as long to compile the
#   DFT's emulated kernels (minutes for one file) and gains nothing a test needs. Not in the
#   sanitizer build, whose own level (-Og) the twins keep: there -O1 took twice the compile time
#   (443 CPU-s against 231 for the twins and programs) and the emulated tests ran no faster
#   (178 s against 179 on one core). In the release build -Og saved a third of the compile time
#   but tripled the tests' run time (44 CPU-s to 133);
# - no forced inlining of the kernels (platform/inline.h), as in the sanitizer build: forced into
#   their callers, each a body of thousands of emulated operations, they made the DFT's twin file
#   alone take 128 s at -O1; without it 24 s, and the twins and programs 318 CPU-s against 162,
#   while the emulated tests ran as long (26 s on two cores). The words they compute are the same;
#   only where the compiler places them differs;
# - GCC 12's weaker flow analysis at -O1 warns of uninitialised members inside std::variant
#   moves that the -O3 build does not see; only these programs are built that way.
set(_gq_emulation_options "SHELL:-include ${_gq_emulation_prelude}" -Wno-psabi -Wno-maybe-uninitialized
                          -DGQ_NO_FORCED_INLINE)
# In the release build each twin and each program compiles as one unity batch (a batch size of 0:
# the whole target), not in the batches of eight and four of the libraries and suites: they are
# built only here and never edited as such, and the headers and templates their files share are
# then parsed and instantiated once. That took 106 CPU-s against 145 for the twins and programs
# (both without the forced inlining, one job at a time on the same processor). In the sanitizer
# build, where the instrumented code generation outweighs the parsing, it made no difference
# (285 CPU-s against 279), and the twins keep the batches of their libraries there.
if(NOT GQ_SANITIZE)
  list(APPEND _gq_emulation_options -O1)
  set(_gq_emulation_unity_batch 0)
endif()

# Whether the compiler, with the build's instruction-set flags, defines every macro named.
function(_gq_targets out)
  get_directory_property(options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  list(FILTER options INCLUDE REGEX "^-m")
  list(JOIN options " " CMAKE_REQUIRED_FLAGS)
  set(source "")
  foreach(macro IN LISTS ARGN)
    string(APPEND source "#if !defined(${macro})\n#error ${macro}\n#endif\n")
  endforeach()
  string(APPEND source "int main() { return 0; }\n")
  # Checked again at every configure: the flags may have changed since the last.
  unset(${out} CACHE)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${source}" ${out})
  set(${out} ${${out}} PARENT_SCOPE)
endfunction()

_gq_targets(_gq_target_avx2 __AVX2__)
_gq_targets(_gq_target_avx512 __AVX512F__ __AVX512BW__ __AVX512DQ__ __AVX512VBMI__)
if(_gq_target_avx2 AND NOT _gq_target_avx512)
  set(GQ_AVX512_EMULATION ON)
  check_include_file_cxx(simde/x86/avx512.h _gq_have_simde)
  if(NOT _gq_have_simde)
    message(FATAL_ERROR "The AVX-512 emulated tests need SIMDe (libsimde-dev): run scripts/install-deps")
  endif()
else()
  set(GQ_AVX512_EMULATION OFF)
endif()

# What a program or twin links in place of `lib`: the twin of a library of ours that vector code
# reaches, anything else as it is.
function(_gq_emulated_link lib out)
  if(lib MATCHES "^gq_" AND NOT lib STREQUAL "gq_platform")
    gq_avx512_emulated_library(${lib} lib)
  endif()
  set(${out} ${lib} PARENT_SCOPE)
endfunction()

# The emulated twin of library `lib` (its name in `out`), made on first use.
function(gq_avx512_emulated_library lib out)
  set(twin ${lib}_avx512_emulated)
  if(NOT TARGET ${twin})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(relative ${lib} SOURCES)
    set(sources "")
    foreach(source IN LISTS relative)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      list(APPEND sources ${source})
    endforeach()
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    set(twin_links "")
    foreach(link IN LISTS links)
      _gq_emulated_link(${link} link)
      list(APPEND twin_links ${link})
    endforeach()
    add_library(${twin} STATIC ${sources})
    target_include_directories(${twin} PUBLIC $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${twin} PUBLIC ${twin_links})
    target_compile_options(${twin} PUBLIC ${_gq_emulation_options})
    if(DEFINED _gq_emulation_unity_batch)
      set_target_properties(${twin} PROPERTIES UNITY_BUILD_BATCH_SIZE ${_gq_emulation_unity_batch})
    endif()
  endif()
  set(${out} ${twin} PARENT_SCOPE)
endfunction()

function(gq_add_avx512_emulated_suite folder)
  if(NOT GQ_AVX512_EMULATION)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(links "")
  foreach(lib IN LISTS ARG_LIBS)
    _gq_emulated_link(${lib} link)
    list(APPEND links ${link})
  endforeach()
  gq_add_test_suite(${folder}_avx512_emulated TEST_PREFIX "avx512_emulated/" SOURCES ${ARG_SOURCES} LIBS ${links})
  if(DEFINED _gq_emulation_unity_batch)
    set_target_properties(${folder}_avx512_emulated_tests PROPERTIES UNITY_BUILD_BATCH_SIZE ${_gq_emulation_unity_batch})
  endif()
endfunction()
