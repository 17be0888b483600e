# Settings of the Windows (MinGW-w64 cross) build, included by the top-level CMakeLists.txt.

# Lean Windows headers (winsock2.h must not meet the old winsock.h) and no min/max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)

# Header-only libraries of the build host (toml++, which the virtual controller reads its
# descriptions with) are made visible on their own, without the host's C library headers that
# sit beside them in /usr/include.
if(BRIX_WITH_SIM)
  set(BRIX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${BRIX_HOST_HEADERS})
  foreach(library toml++)
    if(NOT EXISTS ${BRIX_HOST_HEADERS}/${library})
      file(CREATE_LINK /usr/include/${library} ${BRIX_HOST_HEADERS}/${library} SYMBOLIC)
    endif()
  endforeach()
  include_directories(SYSTEM ${BRIX_HOST_HEADERS})
endif()

# GoogleTest for the target, built from the distribution's sources with this toolchain (the
# tests of a controller build need none).
if(BRIX_BUILD_TESTS AND BRIX_WITH_SIM)
  set(BRIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the target")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${BRIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources do not build warning-free with -Werror on this target.
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
endif()

# Windows names: BrixSDK_CE.dll and BrixSim.dll, import libraries BrixSDK_CE.dll.a and so on.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

# Programs and DLLs side by side, where Windows looks for a program's DLLs first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
