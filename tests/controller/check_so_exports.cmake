# Compares the dynamic symbols a shared library defines (nm -D) with the export list: exactly the
# listed names. Run with -DNM=... -DLIBRARY=... -DEXPORTS=...
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE dump
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} -D ${LIBRARY} failed")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" entries "${dump}")
set(exported)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
file(STRINGS ${EXPORTS} listed REGEX "^[A-Za-z_]")
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/CompareExports.cmake)
brix_compare_exports("${exported}" "${listed}" "the exports")
list(LENGTH exported count)
message(STATUS "${count} exports, as listed")
