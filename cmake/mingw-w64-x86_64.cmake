# Cross-compiles a 64-bit Windows dabforge.exe with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The program links statically, so the .exe needs no DLL beside it: only the
# system's KERNEL32 and msvcrt, which every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DABFORGE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DABFORGE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DABFORGE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DABFORGE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DABFORGE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread (the posix thread model) go into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# windres preprocesses with the unsuffixed gcc, a link that update-alternatives
# may not have made; name the compiler above instead.
set(CMAKE_RC_FLAGS_INIT "--preprocessor=${DABFORGE_MINGW_PREFIX}-gcc-posix --preprocessor-arg=-E --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED")
