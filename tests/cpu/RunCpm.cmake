# Runs one CP/M test program through wq10-cpm and checks its console text and cycle total.
# -DRUNNER -DPROGRAM -DEXPECT_CYCLES, optional -DEXPECT_TEXT, -DFORBID_TEXT, -DEXPECT_PASS
# (the number of lines that must contain "PASS!").

if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "test program not found: ${PROGRAM}")
endif()

execute_process(COMMAND "${RUNNER}" "${PROGRAM}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}")

if(NOT rc EQUAL 0)
  message(FATAL_ERROR "wq10-cpm failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "\ncycles: ${EXPECT_CYCLES}\n")
  string(REGEX MATCH "cycles: [0-9]+" got "${out}")
  message(FATAL_ERROR "expected cycles: ${EXPECT_CYCLES}, got '${got}'")
endif()
if(DEFINED EXPECT_TEXT)
  string(FIND "${out}" "${EXPECT_TEXT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "console text lacks '${EXPECT_TEXT}'")
  endif()
endif()
if(DEFINED FORBID_TEXT)
  string(FIND "${out}" "${FORBID_TEXT}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "console text contains '${FORBID_TEXT}'")
  endif()
endif()
if(DEFINED EXPECT_PASS)
  string(REGEX MATCHALL "PASS!" passes "${out}")
  list(LENGTH passes n)
  if(NOT n EQUAL EXPECT_PASS)
    message(FATAL_ERROR "expected ${EXPECT_PASS} lines with PASS!, found ${n}")
  endif()
endif()
