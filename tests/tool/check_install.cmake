# Installs the build into PREFIX as the guides do, and checks what the packages carry: the compressed page, the completion, the guides and
# the pages they lead to in their packages' document folders, the copyright files, and a CMake
# package whose virtual-controller target alone links a working program (PROGRAM, a project).
# A sanitizer build's libraries need the program built with the same sanitizer (SANITIZE).
#   cmake -DBUILD=... -DPREFIX=... -DPROGRAM=... -DTOOL_DOCS=share/doc/PACKAGE
#     -DGUIDE_DOCS=share/doc/PACKAGE [-DSANITIZE=address]
#     -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(file share/man/man1/brix.1.gz share/bash-completion/completions/brix
    ${TOOL_DOCS}/brix.md ${TOOL_DOCS}/copyright ${GUIDE_DOCS}/testing-control-programs.md
    ${GUIDE_DOCS}/virtual-controller.md ${GUIDE_DOCS}/modules.md ${GUIDE_DOCS}/copyright
    ${GUIDE_DOCS}/examples/testing/CMakeLists.txt)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/man/man1/brix.1.gz magic LIMIT 2 HEX)
if(NOT magic STREQUAL "1f8b")
  message(FATAL_ERROR "the manual page is not gzipped (${magic})")
endif()

set(program_build ${PREFIX}-program)
file(REMOVE_RECURSE ${program_build})
set(program_flags)
if(SANITIZE)
  set(program_flags -DCMAKE_C_FLAGS=-fsanitize=${SANITIZE}
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROGRAM} -B ${program_build}
  -DCMAKE_PREFIX_PATH=${PREFIX} ${program_flags} RESULT_VARIABLE result OUTPUT_QUIET)
if(result EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${program_build} RESULT_VARIABLE result
    OUTPUT_VARIABLE built ERROR_VARIABLE built)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a program linking only BrixSDK_CE::BrixSim does not build: ${built}")
endif()
execute_process(COMMAND ${program_build}/sim_only_program RESULT_VARIABLE result
  OUTPUT_VARIABLE ran ERROR_VARIABLE ran)
if(NOT result EQUAL 0 OR NOT ran MATCHES "slots 7 inputs 0x5A")
  message(FATAL_ERROR "the program linking only BrixSDK_CE::BrixSim failed: ${result} ${ran}")
endif()
file(REMOVE_RECURSE ${PREFIX} ${program_build})
message(STATUS "brix's documents are installed")
