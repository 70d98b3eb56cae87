# Cross build for 64-bit Arm Linux with Debian's cross compiler and the
# arm64 multiarch -dev packages (apt-get install NAME:arm64); the tests run
# under qemu-aarch64.
#
#   cmake -S . -B build-arm64 \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#       -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian keeps arm64 libraries beside the host's, not in a sysroot: the
# multiarch triplet makes find_library and find_package look in
# /usr/lib/aarch64-linux-gnu and never in the host's x86_64 folder.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross compiler's own runtime lives under /usr/aarch64-linux-gnu, the
# -dev:arm64 packages under /; host programs (juceaide, pkg-config, qemu)
# must still be found on the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An x86_64 library that slipped through would only fail at link time, with
# a message that hides the cause.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/include/x86_64-linux-gnu)

# Without these, the host's pkg-config reports the x86_64 libraries; the
# arm64 .pc files already carry real paths, so there is no sysroot to add.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# CTest, gtest_discover_tests and JUCE's LV2 manifest step run target
# binaries through this. No -L prefix: loader, libc and libstdc++ must all
# come from the arm64 packages (libc6, libstdc++6:arm64). The cross
# toolchain's glibc in /usr/aarch64-linux-gnu is an older build, and its
# loader paired with libc6:arm64's libc.so.6 makes pthread_create spin.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)
