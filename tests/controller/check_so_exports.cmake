# Compares the dynamic symbols a shared library defines (nm -D) with the export list: exactly the
# listed names. Run with -DNM=... -DLIBRARY=... -DEXPORTS=...
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BinaryDumps.cmake)
brix_dump(dump ${NM} -D --defined-only ${LIBRARY})
brix_dump_names(exported "${dump}" "[0-9a-f]+ [A-Za-z] [^\n]+" "^[0-9a-f]+ [A-Za-z] ")
file(STRINGS ${EXPORTS} listed REGEX "^[A-Za-z_]")
brix_compare_exports("${exported}" "${listed}" "the exports")
list(LENGTH exported count)
message(STATUS "${count} exports, as listed")
