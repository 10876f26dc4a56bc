# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, so that
# std::thread and std::mutex work): `make windows`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GW_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${GW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GW_MINGW_TRIPLE}-windres)

# Libraries and headers only from the MinGW-w64 tree (zlib from libz-mingw-w64-dev); programs
# still from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C, C++ and thread runtimes linked in: the executables need no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine: Debian's wine64 loader (the package puts it outside PATH).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
