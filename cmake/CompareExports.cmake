# brix_compare_exports(EXPORTED LISTED WHAT): fails unless the two lists of names hold exactly the
# same names, naming the ones only one of them has. For the export checks of both kinds of build.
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
