# Cross-building for arm64 (aarch64) with Debian's cross toolchain (crossbuild-essential-arm64)
# and the :arm64 development packages; the tests run under qemu-user (qemu-user-static).
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 packages' pkg-config files alone, never the machine's own (pkg-config:arm64).
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)

# Every test binary runs through the emulator; the tests that start a built program start it
# through the emulator too (the machine need not run arm64 programs by itself).
find_program(STATION_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(STATION_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STATION_QEMU_AARCH64})
endif()
