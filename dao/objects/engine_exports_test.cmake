# The shipped engine's dynamic symbol table holds DllGetClassObject and DllCanUnloadNow and no
# other function or object of its own: no test hook is reachable from a host.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # The version node the export list defines is not a symbol of the code.
  if(NOT name STREQUAL "" AND NOT line MATCHES " A ")
    list(APPEND exported ${name})
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "DllCanUnloadNow;DllGetClassObject")
  message(FATAL_ERROR "libqvxengine.so exports: ${exported}")
endif()
