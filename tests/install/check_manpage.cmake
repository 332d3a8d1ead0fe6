# Renders the manual page PAGE with groff (GROFF) and, when MAN is set, with man -l, and
# fails on any warning or error they print.
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE} RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE}: status ${status}\n${output}")
endif()
if(MAN)
  set(ENV{MANWIDTH} 80)
  set(ENV{MAN_KEEP_FORMATTING} "")
  execute_process(COMMAND ${MAN} --warnings -l ${PAGE} RESULT_VARIABLE status
                  OUTPUT_VARIABLE rendered ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR rendered STREQUAL "")
    message(FATAL_ERROR "man -l on ${PAGE}: status ${status}\n${output}")
  endif()
endif()
