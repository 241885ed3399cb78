# Cross-building for Linux on ARM64 (aarch64) from an x86-64 Debian machine.
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The compilers are Debian's cross toolchain (g++-aarch64-linux-gnu). The libraries come from an arm64 sysroot:
# a folder holding Debian's arm64 development packages, made by `scripts/install-deps --arm64` (a separate
# tree rather than multiarch packages, which would replace the machine's own amd64 ones). The sysroot is
# PULSARIN_ARM64_SYSROOT, from the command line or the environment; by default /var/cache/pulsarin/sysroot-arm64.
# Programs built here (code generators at build time, tests under ctest) run under qemu-aarch64.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

if(NOT PULSARIN_ARM64_SYSROOT)
  if(DEFINED ENV{PULSARIN_ARM64_SYSROOT} AND NOT "$ENV{PULSARIN_ARM64_SYSROOT}" STREQUAL "")
    set(PULSARIN_ARM64_SYSROOT "$ENV{PULSARIN_ARM64_SYSROOT}")
  else()
    set(PULSARIN_ARM64_SYSROOT /var/cache/pulsarin/sysroot-arm64)
  endif()
endif()
# try_compile projects read this file again; they get the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PULSARIN_ARM64_SYSROOT)
if(NOT EXISTS "${PULSARIN_ARM64_SYSROOT}/usr/include/stdio.h")
  message(FATAL_ERROR "No arm64 sysroot in ${PULSARIN_ARM64_SYSROOT}: run scripts/install-deps --arm64")
endif()

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${PULSARIN_ARM64_SYSROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Headers, libraries and CMake packages from the sysroot only; programs (pkg-config, python3, valgrind) from
# the build machine.
set(CMAKE_FIND_ROOT_PATH "${PULSARIN_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and puts the sysroot before the paths they give.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${PULSARIN_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${PULSARIN_ARM64_SYSROOT}/usr/lib/pkgconfig:${PULSARIN_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PULSARIN_ARM64_SYSROOT}")

# The widget library's wx-config script, told where its prefix now lies.
set(wxWidgets_CONFIG_EXECUTABLE
    "${PULSARIN_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/wx/config/gtk3-unicode-3.2" CACHE FILEPATH "")
set(wxWidgets_CONFIG_OPTIONS "--prefix=${PULSARIN_ARM64_SYSROOT}/usr" CACHE STRING "")

# User-mode emulation, with the sysroot as the dynamic loader's root.
find_program(PULSARIN_QEMU_AARCH64 qemu-aarch64 qemu-aarch64-static)
if(NOT PULSARIN_QEMU_AARCH64)
  message(FATAL_ERROR "qemu-aarch64 not found: run scripts/install-deps --arm64")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${PULSARIN_QEMU_AARCH64};-L;${PULSARIN_ARM64_SYSROOT}")
