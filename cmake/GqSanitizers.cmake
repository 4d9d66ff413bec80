# Instrumented builds, each in a build folder of its own:
#   GQ_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer on every target (`make sanitize`).
#   GQ_FUZZ      the libFuzzer programs of fuzz/ (clang only; `make fuzz`): both sanitizers and
#                coverage instrumentation on every library, the fuzzer's own main on the programs.
# Undefined behaviour stops the program at once, so a test or a fuzz run cannot pass over it.
option(GQ_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(GQ_FUZZ "Build the libFuzzer programs of fuzz/ (needs clang)" OFF)

if(GQ_SANITIZE OR GQ_FUZZ)
  set(_gq_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${_gq_sanitizers};-fno-omit-frame-pointer;-g1>")
  add_link_options(-fsanitize=address,undefined)
endif()
if(GQ_SANITIZE)
  # The sanitized suite is built once per CI run and runs only the light tests, so its compile
  # time is what counts. Measured on the recursion tests and every library they link: -O1 took a
  # fifth more compile time than -Og (1405 CPU-s against 1158) and ran their two longest cases 7%
  # faster, which on two cores is about two minutes more of build for half a minute less of tests;
  # -O0 on the test programs alone saved a tenth of their compile time and ran those cases 6-30%
  # slower. It comes after the build type's -O3 and so wins. GQ_SANITIZE_OPTIMIZE sets another
  # level, for measuring one against the other.
  set(GQ_SANITIZE_OPTIMIZE "-Og" CACHE STRING "The optimisation level of the sanitizer build")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${GQ_SANITIZE_OPTIMIZE}>")
  # The SIMD kernels are not forced inline here (platform/inline.h): at -Og that forcing is most
  # of the largest files' compile time, and the instrumented code is the same without it.
  add_compile_definitions(GQ_NO_FORCED_INLINE)
  # Except the single-state Tip5 rounds: the Merkle leaves of every proof the light tests make are
  # hashed through them, and at -Og, each kernel step a call of its own and every register array a
  # checked stack slot, they took four fifths of the longest recursion case on a machine without
  # AVX-512. These two files compile at -O2 with the kernels inlined, as in the release build; the
  # instrumentation still checks every load and store the optimised code makes (rows read, states
  # written). Measured on two cores built for AVX2 alone: the two profiles of that case side by side
  # went from 451 and 444 s to 240 and 244 s, the streamed-commit case alone from 96 to 60 s, for
  # 6 CPU-s more compile of the hash library (19 against 14). The batched AVX-512 rounds compile
  # the same way. The rounds themselves go unchecked (GQ_ADDRESS_UNCHECKED, platform/inline.h):
  # they touch only registers, their spill slots and constant tables. These files mark no scopes
  # of locals, whose marks the unchecked rounds would leave behind. GQ_SANITIZE_FAST_FILES
  # names the files, relative to src/ (empty: none).
  set(GQ_SANITIZE_FAST_FILES "hash/tip5_avx2.cpp;hash/tip5_avx512vbmi.cpp;hash/tip5_portable.cpp" CACHE STRING
      "Files of src/ the sanitizer build compiles at -O2 with the kernels forced inline")
  # A file with options of its own leaves its target's unity batches.
  function(_gq_sanitize_file_options files options)
    foreach(file IN LISTS files)
      get_filename_component(dir ${PROJECT_SOURCE_DIR}/src/${file} DIRECTORY)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/src/${file} DIRECTORY ${dir} PROPERTIES COMPILE_OPTIONS "${options}")
    endforeach()
  endfunction()
  function(_gq_sanitize_fast_files)
    _gq_sanitize_file_options("${GQ_SANITIZE_FAST_FILES}" "-O2;-UGQ_NO_FORCED_INLINE;-fno-sanitize-address-use-after-scope")
  endfunction()
  # The folders of src/ are added after this file; the properties are set once they exist.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _gq_sanitize_fast_files)
endif()

if(GQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "GQ_FUZZ needs clang with libFuzzer (fuzz/run installs and selects clang-19)")
  endif()
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>")
endif()
