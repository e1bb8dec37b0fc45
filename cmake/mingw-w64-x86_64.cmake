# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::thread works).
# The programs run on Linux under Wine: CTest starts them through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime (libstdc++, libgcc, winpthreads) goes into each .exe: no DLL to put on Wine's path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(TAMSEL_WINE NAMES wine wine64)
if(TAMSEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMSEL_WINE})
endif()
