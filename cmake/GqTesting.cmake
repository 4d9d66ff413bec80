# The test programs compile in unity batches of four files (gq_add_test_suite): larger batches
# save no more compile time and lengthen the longest job and the rebuild after an edit.
# GQ_TEST_UNITY_BUILD=OFF compiles file by file.
option(GQ_TEST_UNITY_BUILD "Compile the test programs' files in batches (unity build)" ON)
set(GQ_TEST_UNITY_BATCH_SIZE 4 CACHE STRING "How many test files one unity batch joins")
# Off: the files that hold only heavy tests (HEAVY_SOURCES of gq_add_test_suite) are not compiled
# and no heavy test is registered, for a build whose runs leave the labels `slow` and `whole` out
# anyway (`make sanitize` sets it so, from SANITIZE_SKIP_LABELS in the Makefile).
option(GQ_HEAVY_TESTS "Build and register the heavy tests (the *Slow suites and the WholeProofs groups)" ON)

# The costs of the heavy tests: rough seconds on two cores, the slow cases (a whole-size proof,
# several minutes) above the WholeProofs groups (about a minute each) above every light test.
set(GQ_SLOW_TEST_COST 400)
set(GQ_WHOLE_PROOFS_COST 60)

# gq_add_test_suite(<folder> SOURCES ... LIBS ...): one GoogleTest executable per source folder,
# its cases registered with ctest under the label <folder> (and `slow` too for suites named
# *Slow: the whole-size proofs that need most of the machine's memory). Every program runs its
# death tests in the re-executing style (tests/support/threadsafe_death_tests.cpp).
#
# The heavy tests (the *Slow cases and the WholeProofs groups) declare the memory they need at
# their peak as a ctest resource, `memory`, in GiB (MEMORY and SLOW_MEMORY below), and ctest runs
# at once only heavy tests whose needs fit the machine's memory less what the light tests beside
# them may take (gq_test_memory.cmake, read by ctest before it starts: every ctest run of the
# build folder, by hand too, is held to it). They count one processor: the light tests fill the
# cores a heavy test's one-worker proofs and single-threaded checks leave idle, instead of
# waiting for the machine to drain as a serial test makes them. They also carry a cost, so that
# on a fresh build folder (no timings yet) ctest starts the long poles first rather than last.
#
# HEAVY_SOURCES ... names the files of SOURCES that hold only heavy suites (WholeProofs or *Slow
# ones); with GQ_HEAVY_TESTS off they are not compiled, and no heavy test is registered.
#
# TEST_PREFIX <text> goes before every test name, for a program that runs another's cases (whose
# names ctest would otherwise see twice).
#
# MEMORY <GiB> is the peak of the folder's WholeProofs group (default 4), SLOW_MEMORY <GiB> that
# of each of its other *Slow cases (default 7: a whole-size proof), measured and rounded up with
# a little to spare.
#
# WHOLE_PROOFS <gtest filter> names the suites that prove and recurse a whole ticket. Their cases
# run as one ctest test (<folder>.WholeProofs) so that a proof a suite or a test fixture keeps for
# the process is made once, not once per case; it is a heavy test (a recursion takes every core
# and about 3.5 GiB) and is labelled `whole` beside the folder's label. A *Slow suite the filter
# names joins that process, to reuse its proofs (and keeps the label `slow`); the other *Slow
# suites are heavy tests of their own, one ctest test per case.
function(gq_add_test_suite folder)
  cmake_parse_arguments(ARG "" "WHOLE_PROOFS;TEST_PREFIX;MEMORY;SLOW_MEMORY" "SOURCES;HEAVY_SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MEMORY)
    set(ARG_MEMORY 4)
  endif()
  if(NOT ARG_SLOW_MEMORY)
    set(ARG_SLOW_MEMORY 7)
  endif()
  set(target ${folder}_tests)
  # Compiled once for all the suites; an object library links its objects in whole, so the
  # environment that file registers at start-up is never dropped as an unreferenced archive member.
  # It also owns the suites' precompiled header: GoogleTest, fmt and the standard headers nearly
  # every test file includes, parsed once instead of once per file. The suites reuse it, so it is
  # built with the macros they see (fmt's FMT_SHARED, GoogleTest's own).
  if(NOT TARGET gq_threadsafe_death_tests)
    add_library(gq_threadsafe_death_tests OBJECT ${PROJECT_SOURCE_DIR}/tests/support/threadsafe_death_tests.cpp)
    target_link_libraries(gq_threadsafe_death_tests PRIVATE GTest::gtest fmt::fmt)
    target_precompile_headers(gq_threadsafe_death_tests PRIVATE
      <gtest/gtest.h> <fmt/format.h> <algorithm> <array> <cstdint> <expected> <functional> <map> <memory>
      <optional> <random> <span> <string> <variant> <vector>)
  endif()
  # The batch prover, common data and verifier over the test AIRs (tests/stark/test_airs.h), built
  # once for every suite from the STARK layer up instead of once in each file that proves a test
  # batch.
  if(NOT TARGET gq_stark_test_batches)
    add_library(gq_stark_test_batches STATIC ${PROJECT_SOURCE_DIR}/tests/stark/test_batch_instantiations.cpp)
    target_link_libraries(gq_stark_test_batches PUBLIC gq_stark)
    target_include_directories(gq_stark_test_batches PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(gq_stark_test_batches INTERFACE GQ_STARK_TEST_BATCHES_INSTANTIATED)
  endif()
  if(NOT GQ_HEAVY_TESTS)
    list(REMOVE_ITEM ARG_SOURCES ${ARG_HEAVY_SOURCES})
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # The files of a suite are compiled a few at a time as one unit: the heavy templates they share
  # (the batch prover and verifier, the PCS, the circuit tables, the verifier circuits) are then
  # instantiated once per batch instead of once per file. Names a test file keeps to itself must
  # therefore differ from those of the other files of its folder.
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${GQ_TEST_UNITY_BUILD}
    UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${GQ_TEST_UNITY_BATCH_SIZE})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} gq_threadsafe_death_tests GTest::gtest GTest::gtest_main
                                          GTest::gmock)
  list(FIND GQ_FOLDERS stark stark_index)
  list(FIND GQ_FOLDERS ${folder} folder_index)
  if(folder_index GREATER_EQUAL stark_index)
    target_link_libraries(${target} PRIVATE gq_stark_test_batches)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_precompile_headers(${target} REUSE_FROM gq_threadsafe_death_tests)
  # Test suites named *Slow (heavy proofs) carry the label `slow` beside the folder's, so that the
  # sanitizer run (`make sanitize`) can leave them out. Discovery cannot give one test two labels,
  # so a script ctest reads after it relabels the slow ones.
  set(separate "-*Slow.*")
  set(slow "*Slow.*")
  if(ARG_WHOLE_PROOFS)
    string(APPEND separate ":${ARG_WHOLE_PROOFS}")
    string(APPEND slow "-${ARG_WHOLE_PROOFS}")
    set(labels ${folder} whole)
    if(ARG_WHOLE_PROOFS MATCHES "Slow")
      list(APPEND labels slow)
    endif()
    if(GQ_HEAVY_TESTS)
      add_test(NAME ${folder}.WholeProofs COMMAND ${target} --gtest_filter=${ARG_WHOLE_PROOFS})
      set_tests_properties(${folder}.WholeProofs PROPERTIES LABELS "${labels}" RESOURCE_GROUPS "memory:${ARG_MEMORY}"
                           PROCESSORS 1 COST ${GQ_WHOLE_PROOFS_COST})
      gq_note_test_memory(${ARG_MEMORY})
    endif()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${separate}"
    TEST_PREFIX "${ARG_TEST_PREFIX}"
    PROPERTIES LABELS ${folder}
    DISCOVERY_TIMEOUT 60)
  if(NOT GQ_HEAVY_TESTS)
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${slow}"
    TEST_PREFIX "${ARG_TEST_PREFIX}"
    TEST_LIST ${target}_slow
    DISCOVERY_TIMEOUT 60)
  set(relabel ${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_labels.cmake)
  file(WRITE ${relabel} "if(${target}_slow)\n"
    "  set_tests_properties(\${${target}_slow} PROPERTIES LABELS \"${folder};slow\"\n"
    "                       RESOURCE_GROUPS \"memory:${ARG_SLOW_MEMORY}\" PROCESSORS 1 COST ${GQ_SLOW_TEST_COST})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${relabel})
  gq_note_test_memory(${ARG_SLOW_MEMORY})
endfunction()

# The largest memory need of one heavy test, which the budget never falls below: on a small
# machine the heavy tests then run one at a time rather than not at all.
function(gq_note_test_memory gib)
  get_property(largest GLOBAL PROPERTY GQ_LARGEST_TEST_MEMORY)
  if(NOT largest OR gib GREATER largest)
    set_property(GLOBAL PROPERTY GQ_LARGEST_TEST_MEMORY ${gib})
  endif()
endfunction()

# The GiB of memory the heavy tests may hold at once, worked out by ctest when it starts (so on
# the machine that runs the tests, with its memory cgroup's limit where that is lower): the
# memory less GQ_TEST_MEMORY_RESERVE for the light tests that run beside them, and never below
# the largest single need. Written once every folder has declared its tests.
set(GQ_TEST_MEMORY_RESERVE 6 CACHE STRING "GiB of memory the heavy tests leave to the light tests beside them")
function(_gq_write_test_memory_script)
  get_property(largest GLOBAL PROPERTY GQ_LARGEST_TEST_MEMORY)
  if(NOT largest)
    return()
  endif()
  set(script ${PROJECT_BINARY_DIR}/gq_test_memory.cmake)
  set(reserve ${GQ_TEST_MEMORY_RESERVE})
  string(CONFIGURE [=[
# Generated: the memory resource the heavy tests share (cmake/GqTesting.cmake).
file(STRINGS /proc/meminfo total REGEX "^MemTotal:")
string(REGEX MATCH "[0-9]+" kib "${total}")
math(EXPR gib "${kib} / 1048576")
# The limits of the memory cgroups this process is in, and of their parents (version 2:
# memory.max; version 1: memory.limit_in_bytes), where lower than the memory itself.
file(STRINGS /proc/self/cgroup groups)
foreach(group IN LISTS groups)
  set(root "")
  if(group MATCHES "^0::(.*)$")
    set(root /sys/fs/cgroup)
    set(file memory.max)
  elseif(group MATCHES "^[0-9]+:([^:]*,)?memory(,[^:]*)?:(.*)$")
    set(root /sys/fs/cgroup/memory)
    set(file memory.limit_in_bytes)
  endif()
  if(NOT root)
    continue()
  endif()
  string(REGEX REPLACE "^[0-9]+:[^:]*:" "" path "${group}")
  set(more 1)
  while(more)
    if(EXISTS "${root}${path}/${file}")
      file(STRINGS "${root}${path}/${file}" limit)
      if(limit MATCHES "^[0-9]+$" AND limit LESS 4611686018427387904)
        math(EXPR limit_gib "${limit} / 1073741824")
        if(limit_gib LESS gib)
          set(gib ${limit_gib})
        endif()
      endif()
    endif()
    if(path STREQUAL "/" OR path STREQUAL "")
      set(more 0)
    else()
      get_filename_component(path "${path}" DIRECTORY)
    endif()
  endwhile()
endforeach()
math(EXPR budget "${gib} - @reserve@")
if(budget LESS @largest@)
  set(budget @largest@)
endif()
set(spec [[{"version":{"major":1,"minor":0},"local":[{"memory":[{"id":"0","slots":SLOTS}]}]}]])
string(REPLACE SLOTS "${budget}" spec "${spec}")
file(WRITE "${CMAKE_CURRENT_LIST_DIR}/gq_test_memory.json" "${spec}\n")
set(CTEST_RESOURCE_SPEC_FILE "${CMAKE_CURRENT_LIST_DIR}/gq_test_memory.json")
]=] text @ONLY)
  file(WRITE ${script} "${text}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _gq_write_test_memory_script)

# gq_add_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark program; built, never run by ctest.
function(gq_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# gq_test_costs(<folder> <name> <seconds> [<name> <seconds> ...]): the run time to expect of the
# folder's longest cases (each <name> a test name or the start of several, such as a parameterised
# suite's), so that a parallel ctest run without a record of earlier runs (a fresh build folder,
# as in CI) starts them first instead of in the order they were found, which can leave one core
# running the last long case alone. The seconds are those of the sanitizer run on two cores (only
# their order matters), and only that build takes them: the ordinary suite's order is its own. A
# name discovery no longer finds is passed over.
function(gq_test_costs folder)
  if(NOT GQ_SANITIZE)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${folder}_tests_costs.cmake)
  set(body "foreach(test IN LISTS ${folder}_tests_TESTS)\n")
  while(ARGN)
    list(POP_FRONT ARGN name seconds)
    string(APPEND body "  string(FIND \"\${test}\" \"${name}\" at)\n"
      "  if(at EQUAL 0)\n"
      "    set_tests_properties(\"\${test}\" PROPERTIES COST ${seconds})\n"
      "  endif()\n")
  endwhile()
  string(APPEND body "endforeach()\n")
  file(WRITE ${script} "${body}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
