# Cross-builds 64-bit Windows console programs with mingw-w64, for example:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers give std::thread; libgcc, libstdc++ and winpthread are linked in, so the
# .exe files need no DLL beyond the system's. Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVLEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVLEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVLEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVLEN_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVLEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KAVLEN_WINE NAMES wine64 wine)
if(KAVLEN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVLEN_WINE})
endif()
