# Cross build of the Windows binaries: MinGW-w64 for i686 with POSIX threads (std::thread and
# std::mutex need them), tests run under Wine.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QVX_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QVX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QVX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and build steps that run a built program run it under Wine, in a 32-bit prefix of the
# build's own (never the user's ~/.wine), quietly. Wine's Mono and Gecko installers stay off.
find_program(QVX_WINE wine)
if(QVX_WINE)
  set(QVX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${QVX_WINE_PREFIX} WINEARCH=win32
      WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${QVX_WINE})
endif()

# The Linux build's multiarch folder means nothing here.
unset(CMAKE_LIBRARY_ARCHITECTURE)
