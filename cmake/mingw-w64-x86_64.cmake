# Cross-building for 64-bit Windows with Debian's mingw-w64 (GCC, posix threads). The
# dependencies without a mingw package come from scripts/windows-deps, whose prefix is given as
# IVRA_WINDOWS_DEPS (on the command line or in the environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_ivra_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_ivra_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_ivra_mingw}-g++-posix)
set(CMAKE_ASM_COMPILER ${_ivra_mingw}-gcc-posix)
set(CMAKE_RC_COMPILER ${_ivra_mingw}-windres)

if(NOT IVRA_WINDOWS_DEPS AND DEFINED ENV{IVRA_WINDOWS_DEPS})
  set(IVRA_WINDOWS_DEPS $ENV{IVRA_WINDOWS_DEPS})
endif()
# Try-compiles run in their own project: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IVRA_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_ivra_mingw} ${IVRA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file per program: the C and C++ runtimes and winpthread linked in, no DLL to ship beside.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
