# The vector kernels, compiled per instruction set and chosen at run time (src/platform/isa.h).
#
# gq_kernel_sources(<target> <isa> <file>...) adds files of kernels for one instruction set
# (avx2, avx512 or avx512vbmi) to a library: each file is named *_<isa>.cpp, holds its code in a
# namespace of that name and compiles with that set's flags, in unity batches of that set's files
# only (a kernel library of its own). The rest of the program targets the baseline processor. A
# wider set's flags would also compile every inline function and template the file uses for that
# set, and the linker keeps one copy of each for the whole program: layout.kernel_objects checks
# that a kernel file defines no function outside its own set's names, and that no other object
# holds a wider instruction.
include_guard(GLOBAL)

option(GQ_NATIVE "Compile everything for the building machine's processor (-march=native); the kernels are still chosen at run time" OFF)

set(GQ_ISA_FLAGS_avx2 -msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt -mcx16 -msahf -mavx -mavx2 -mfma -mbmi -mbmi2
                      -mlzcnt -mmovbe -mf16c -mxsave)
set(GQ_ISA_FLAGS_avx512 ${GQ_ISA_FLAGS_avx2} -mavx512f -mavx512bw -mavx512cd -mavx512dq -mavx512vl)
set(GQ_ISA_FLAGS_avx512vbmi ${GQ_ISA_FLAGS_avx512} -mavx512vbmi)
set(GQ_KERNEL_ISAS avx2 avx512 avx512vbmi)

# Call it after the target's own target_link_libraries: the kernel files see the same libraries.
function(gq_kernel_sources target isa)
  if(NOT isa IN_LIST GQ_KERNEL_ISAS)
    message(FATAL_ERROR "gq_kernel_sources: unknown instruction set ${isa} (one of ${GQ_KERNEL_ISAS})")
  endif()
  # The files of one instruction set form an object library of the target's, whose objects the
  # target takes in: flags on the library rather than on the files, which a second program of the
  # same folder (the AVX-512 emulation) then compiles with its own.
  set(kernels ${target}_${isa})
  if(NOT TARGET ${kernels})
    add_library(${kernels} OBJECT)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      target_link_libraries(${kernels} PRIVATE ${links})
    endif()
    target_include_directories(${kernels} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    target_compile_options(${kernels} PRIVATE ${GQ_ISA_FLAGS_${isa}})
    # The sanitizer build's -Og leaves small inline functions of shared headers (an expression's
    # kind, a layout's width, a vector's empty()) as calls of their own, which a kernel file then
    # defines compiled with wider instructions: layout.kernel_objects refuses them. At -O2 (after
    # -Og, so it wins) they are inlined as in the release build; the instrumentation is the same.
    if(GQ_SANITIZE)
      target_compile_options(${kernels} PRIVATE -O2)
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${kernels}>)
  endif()
  foreach(file IN LISTS ARGN)
    if(NOT file MATCHES "_${isa}\\.cpp$")
      message(FATAL_ERROR "gq_kernel_sources: ${file} holds ${isa} kernels and must be named *_${isa}.cpp")
    endif()
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    target_sources(${kernels} PRIVATE ${path})
    if(isa MATCHES "^avx512")
      set_property(TARGET ${target} APPEND PROPERTY GQ_AVX512_KERNEL_SOURCES ${path})
    endif()
  endforeach()
endfunction()
