# Installs the build tree BUILD into the empty folder PREFIX, as `cmake --install` does for
# a user; a DESTDIR from the environment would put it elsewhere, so it is left out.
unset(ENV{DESTDIR})
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX}: status ${status}")
endif()
