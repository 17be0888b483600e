# Cross build for 32-bit x86 Windows with MinGW-w64 (Debian: g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BRIX_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: this GCC's std::thread, std::mutex and std::condition_variable need it.
# The DLLs define the pthread functions themselves (common/pthread_win32.cpp), over Win32.
set(CMAKE_C_COMPILER ${BRIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained binaries: the compiler's runtime (libgcc, libstdc++, and winpthread in programs)
# is linked in, so the DLLs and test programs need nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest runs the cross-built programs under Wine (WINEPREFIX comes from the environment),
# through a launcher that keeps Wine's background processes off ctest's pipes.
find_program(BRIX_WINE wine)
if(BRIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${BRIX_WINE})
endif()
