# The baseline program's own code on processor models it must run on (qemu-user, installed by
# scripts/install-deps): without AVX (-cpu Nehalem), where any wider instruction that reached
# baseline code stops the program with an illegal instruction and every kernel must fall back to
# its portable table; and with AVX2 (-cpu Haswell), where the AVX2 tables must be chosen and pass.
# qemu cannot emulate AVX-512; the AVX-512 kernels run under SIMDe instead
# (cmake/GqAvx512Emulation.cmake).
#
# gq_add_emulated_processor_tests(<folder> [FILTER <gtest filter>]) runs the folder's test
# program under both models, as ctest tests <folder>.on_<model> (labels <folder> and
# emulated_processor). GQ_EXPECTED_ISA tells the programs which instruction set the model has, and
# each family's kernel tests check that the widest table it allows is the one that runs.
#
# Only in builds for the baseline processor: a GQ_NATIVE build may need what the models lack.
include_guard(GLOBAL)

find_program(GQ_QEMU_X86_64 qemu-x86_64)
if(GQ_QEMU_X86_64 AND NOT GQ_NATIVE AND NOT GQ_SANITIZE)
  set(GQ_EMULATED_PROCESSORS ON)
else()
  set(GQ_EMULATED_PROCESSORS OFF)
endif()

set(GQ_EMULATED_PROCESSOR_MODELS Nehalem Haswell)
set(GQ_EMULATED_PROCESSOR_ISA_Nehalem portable)
set(GQ_EMULATED_PROCESSOR_ISA_Haswell avx2)

function(gq_add_emulated_processor_tests folder)
  if(NOT GQ_EMULATED_PROCESSORS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  set(filter "")
  if(ARG_FILTER)
    set(filter --gtest_filter=${ARG_FILTER})
  endif()
  foreach(model IN LISTS GQ_EMULATED_PROCESSOR_MODELS)
    string(TOLOWER ${model} name)
    add_test(NAME ${folder}.on_${name}
             COMMAND ${GQ_QEMU_X86_64} -cpu ${model} $<TARGET_FILE:${folder}_tests> ${filter})
    set_tests_properties(${folder}.on_${name} PROPERTIES
      LABELS "${folder};emulated_processor"
      ENVIRONMENT "GQ_EXPECTED_ISA=${GQ_EMULATED_PROCESSOR_ISA_${model}}")
  endforeach()
endfunction()

# The prover's `preflight` and `inspect` of an offline request under both models, against their
# native output (tests/cli/commands_on_cpu_model.sh).
function(gq_add_emulated_processor_prover_runs)
  if(NOT GQ_EMULATED_PROCESSORS)
    return()
  endif()
  foreach(model IN LISTS GQ_EMULATED_PROCESSOR_MODELS)
    string(TOLOWER ${model} name)
    add_test(NAME cli.preflight_and_inspect_on_${name}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/cli/commands_on_cpu_model.sh ${GQ_QEMU_X86_64} ${model}
                     $<TARGET_FILE:brovantel-gsk-quor-prover>)
    set_tests_properties(cli.preflight_and_inspect_on_${name} PROPERTIES LABELS "cli;emulated_processor")
  endforeach()
endfunction()
