# Reading the dumps of binary tools (nm, readelf, objdump) in the checks of both kinds of build.

# brix_dump(OUT COMMAND...): the output of the command; fails when the command fails.
function(brix_dump out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

# brix_dump_names(OUT TEXT ENTRY STRIP): the names in TEXT: every part that matches the regular
# expression ENTRY, with what matches the expression STRIP taken out.
function(brix_dump_names out text entry strip)
  string(REGEX MATCHALL "${entry}" entries "${text}")
  set(names)
  foreach(found IN LISTS entries)
    string(REGEX REPLACE "${strip}" "" found "${found}")
    list(APPEND names "${found}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# brix_compare_exports(EXPORTED LISTED WHAT): fails unless the two lists of names hold exactly the
# same names, naming the ones only one of them has.
function(brix_compare_exports exported listed what)
  list(SORT exported)
  list(SORT listed)
  if(NOT exported STREQUAL listed)
    set(extra ${exported})
    list(REMOVE_ITEM extra ${listed})
    set(missing ${listed})
    list(REMOVE_ITEM missing ${exported})
    message(FATAL_ERROR "${what} and the list differ\n  not listed: ${extra}\n"
                        "  not exported: ${missing}")
  endif()
endfunction()
