# PROVER_REVISION is the git commit the binary was built from. A custom target refreshes it
# on every build; the generated file only changes (and only relinks) when the commit does.
set(GQ_PROVER_REVISION "0000000000000000000000000000000000000000" CACHE STRING
  "Prover revision (40 lower-case hex digits) used when the source tree is not a git checkout")

execute_process(
  COMMAND git -C ${CMAKE_CURRENT_SOURCE_DIR} rev-parse HEAD
  RESULT_VARIABLE _gq_git_rc OUTPUT_QUIET ERROR_QUIET)
if(NOT _gq_git_rc EQUAL 0)
  string(LENGTH "${GQ_PROVER_REVISION}" _gq_rev_len)
  if(NOT GQ_PROVER_REVISION MATCHES "^[0-9a-f]+$" OR NOT _gq_rev_len EQUAL 40)
    message(FATAL_ERROR "GQ_PROVER_REVISION must be 40 lower-case hex digits")
  endif()
  message(NOTICE "Not a git checkout: PROVER_REVISION comes from GQ_PROVER_REVISION (${GQ_PROVER_REVISION})")
endif()

set(GQ_REVISION_FILE ${CMAKE_CURRENT_BINARY_DIR}/generated/prover_revision.cpp)
add_custom_target(gq_revision_refresh
  BYPRODUCTS ${GQ_REVISION_FILE}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
    -DOUTPUT=${GQ_REVISION_FILE}
    -DFALLBACK=${GQ_PROVER_REVISION}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WriteRevision.cmake
  COMMENT "Refreshing PROVER_REVISION"
  VERBATIM)
