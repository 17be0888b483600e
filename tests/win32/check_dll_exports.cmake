# Reads the export table of a DLL with objdump and compares it with the export list and with the
# public header: exactly the listed names, undecorated (no leading underscore added, no @n), each
# declared in the header. Run with -DOBJDUMP=... -DDLL=... -DEXPORTS=... -DHEADER=...
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BinaryDumps.cmake)
brix_dump(dump ${OBJDUMP} -p ${DLL})

# The names follow the "[Ordinal/Name Pointer] Table" heading, one "[n] name" line each.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start LESS 0)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
brix_dump_names(exported "${table}" "\n\t\\[ *[0-9]+\\] [^\n]+" "^\n\t\\[ *[0-9]+\\] ")

file(STRINGS ${EXPORTS} listed REGEX "^[A-Za-z_]")
file(READ ${HEADER} header)

brix_compare_exports("${exported}" "${listed}" "the export table")
foreach(name IN LISTS exported)
  if(name MATCHES "@")
    message(FATAL_ERROR "${name} is exported decorated")
  endif()
  if(NOT header MATCHES "KOR_API[^;(]*[ *]${name} *\\(")
    message(FATAL_ERROR "${name} is exported but not declared in the header")
  endif()
endforeach()
list(LENGTH exported count)
message(STATUS "${count} undecorated exports, as listed and declared")
