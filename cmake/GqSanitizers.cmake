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
  # -Og: the sanitized suite is built once per CI run for the light tests alone, so its compile
  # time counts more than their run time. It comes after the build type's -O3 and so wins; the
  # kernel files (cmake/GqKernels.cmake) and the files below take -O2 after it, the AVX-512
  # emulated programs keep it (cmake/GqAvx512Emulation.cmake). GQ_SANITIZE_OPTIMIZE sets another.
  set(GQ_SANITIZE_OPTIMIZE "-Og" CACHE STRING "The optimisation level of the sanitizer build")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${GQ_SANITIZE_OPTIMIZE}>")
  # The SIMD kernels are not forced inline here (platform/inline.h): at -Og that forcing is most
  # of the largest files' compile time, and the instrumented code is the same without it.
  add_compile_definitions(GQ_NO_FORCED_INLINE)
  # Except the Tip5 rounds' files, through which every Merkle leaf of the light tests' proofs is
  # hashed: at -Og, each kernel step a call and every register array a checked stack slot, they
  # would take most of the longest tests' time. They compile at -O2 with the kernels inlined, as
  # in the release build, and the instrumentation still checks every load and store the optimised
  # code makes; the rounds themselves go unchecked (GQ_ADDRESS_UNCHECKED, platform/inline.h), as
  # they touch only registers, their spill slots and constant tables, and so these files mark no
  # scopes of locals (the unchecked rounds would leave the marks behind). GQ_SANITIZE_FAST_FILES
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
