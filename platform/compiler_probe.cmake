# SPDX-License-Identifier: MIT
# seekrig_compiles(RESULT NAME SOURCE COMMAND...): RESULT is TRUE when
# COMMAND compiles SOURCE, written to a probe file of its own (NAME), with
# `-c PROBE.cc -o PROBE.o` added; FALSE otherwise. For the targets whose
# compiler is not the host's, to learn whether a compiler here makes their
# code before their project is configured.
function(seekrig_compiles result name source)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/${name})
  file(WRITE ${probe}.cc "${source}")
  execute_process(COMMAND ${ARGN} -c ${probe}.cc -o ${probe}.o RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
