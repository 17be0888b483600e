# Lists the libraries a shared library needs (readelf -d: NEEDED; objdump -p: "DLL Name") and
# fails when one of them is the virtual controller. Run with -DDUMP="tool;args" -DLIBRARY=...
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BinaryDumps.cmake)
brix_dump(dump ${DUMP} ${LIBRARY})
brix_dump_names(needed "${dump}" "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]|DLL Name: [^\n]+"
  "^.*\\[|\\]$|^DLL Name: ")
if(NOT needed)
  message(FATAL_ERROR "no dependencies found in the dump of ${LIBRARY}")
endif()
message(STATUS "${LIBRARY} needs: ${needed}")
foreach(name IN LISTS needed)
  if(name MATCHES "BrixSim")
    message(FATAL_ERROR "${LIBRARY} depends on the virtual controller (${name})")
  endif()
endforeach()
