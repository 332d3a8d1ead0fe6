# Checks for what the build takes from the machine. Each one that fails stops the
# configuration with one message naming the Debian package to install.

function(station_missing what package)
  message(FATAL_ERROR "${what} not found: install the Debian package(s) ${package}"
                      " (apt-get install ${package})${ARGN}")
endfunction()

macro(station_require_pkg_config)
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    station_missing("pkg-config" pkg-config)
  endif()
endmacro()

# pkg-config module MODULE, as the imported target PkgConfig::PREFIX.
macro(station_require_module prefix module package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${prefix}_FOUND)
    station_missing("${module} (pkg-config module)" ${package})
  endif()
endmacro()

macro(station_require_googletest)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND OR NOT TARGET GTest::gmock)
    station_missing("GoogleTest with GoogleMock" "libgtest-dev libgmock-dev"
                    ", or configure with -DBUILD_TESTING=OFF to build without the tests")
  endif()
  include(GoogleTest)
endmacro()

# The file NAME in one of the folders after PACKAGE, kept in the cache variable VAR.
macro(station_require_file var name package)
  find_file(${var} ${name} PATHS ${ARGN} NO_DEFAULT_PATH)
  if(NOT ${var})
    station_missing("${name}" ${package})
  endif()
endmacro()

macro(station_require_program var name package)
  find_program(${var} ${name})
  if(NOT ${var})
    station_missing("${name}" ${package})
  endif()
endmacro()
