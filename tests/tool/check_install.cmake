# Installs the build into PREFIX and checks that brix's manual page, completion and guide are
# part of the package: cmake -DBUILD=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(file share/man/man1/brix.1 share/bash-completion/completions/brix
    share/doc/BrixSDK_CE/brix.md share/doc/BrixSDK_CE/testing-control-programs.md
    share/doc/BrixSDK_CE/examples/testing/CMakeLists.txt)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "brix's documents are installed")
