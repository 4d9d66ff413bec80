# Script mode: writes OUTPUT defining gq::cli::prover_revision_text, rewriting it only when the
# revision changed so that an unchanged commit rebuilds nothing.
execute_process(
  COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
  RESULT_VARIABLE rc OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(LENGTH "${rev}" len)
if(NOT rc EQUAL 0 OR NOT rev MATCHES "^[0-9a-f]+$" OR NOT len EQUAL 40)
  set(rev ${FALLBACK})
endif()
set(content "// Generated at build time.\nnamespace gq::cli {\nextern const char prover_revision_text[] = \"${rev}\";\n}\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
