# Compile through ccache where it is installed; without it the build is the same, only slower.
#
# CI builds a fresh clone in a folder of its own right after the developer built the same sources
# in theirs, so the cache must not tell the two folders apart. ccache rewrites the paths under the
# source folder relative to the build folder (its base directory), and -ffile-prefix-map writes
# them relative into the objects too (debug information, __FILE__), so that an object compiled in
# one clone is byte for byte the one another clone would compile and the cache may hand it over.
# The precompiled headers of the test programs are cached as well (the sloppiness ccache needs for
# them); the compiler still checks the header against the flags it was built with.
option(GQ_COMPILER_CACHE "Compile through ccache when it is installed" ON)

if(GQ_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(GQ_CCACHE_PROGRAM ccache)
  if(GQ_CCACHE_PROGRAM)
    set(_gq_ccache ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${GQ_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_gq_ccache})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_gq_ccache})
    message(STATUS "Compiler cache: ${GQ_CCACHE_PROGRAM}")
  endif()
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>")
