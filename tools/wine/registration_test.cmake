# cmake -DWINE=wine -DPREFIX=dir -DENGINE=qvxengine.dll -P registration_test.cmake
# regsvr32 on the engine, in the build's prefix: registration is per user (HKEY_CURRENT_USER),
# leaves a machine-wide registration alone, and unregistering removes only a registration that
# names this engine. Runs alone (RUN_SERIAL): it changes the prefix's machine-wide entry for a
# moment and puts it back.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
set(class "Software\\Classes\\CLSID\\{00025E15-0000-0000-C000-000000000046}")
set(foreign "C:\\other\\dao.dll")
execute_process(COMMAND ${WINE} winepath -w ${ENGINE} OUTPUT_VARIABLE ours
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# The default value of ROOT\class\InprocServer32, or "" when there is none.
function(server root out)
  execute_process(COMMAND ${WINE} reg query "${root}\\${class}\\InprocServer32" /ve
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_QUIET)
  set(value "")
  if(rc EQUAL 0 AND text MATCHES "REG_SZ +([^\r\n]*)")
    set(value "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(set_server root value)
  execute_process(COMMAND ${WINE} reg add "${root}\\${class}\\InprocServer32" /ve /d "${value}" /f
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "reg add ${root} failed")
  endif()
endfunction()

function(regsvr32)
  execute_process(COMMAND ${WINE} regsvr32 /s ${ARGN} ${ENGINE} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "regsvr32 ${ARGN} failed: ${rc}")
  endif()
endfunction()

function(expect root wanted what)
  server(${root} value)
  if(NOT value STREQUAL wanted)
    message(FATAL_ERROR "${what}: ${root} names \"${value}\", expected \"${wanted}\"")
  endif()
endfunction()

server(HKLM machine)
set_server(HKLM "${foreign}")

regsvr32()
expect(HKCU "${ours}" "registered")
expect(HKLM "${foreign}" "the machine-wide registration after registering")

regsvr32(/u)
expect(HKCU "" "unregistered")
expect(HKLM "${foreign}" "the machine-wide registration after unregistering")

set_server(HKCU "${foreign}")
regsvr32(/u)
expect(HKCU "${foreign}" "another engine's per-user registration after unregistering ours")
regsvr32()
expect(HKCU "${ours}" "registered over another per-user registration")

if(machine STREQUAL "")
  execute_process(COMMAND ${WINE} reg delete "HKLM\\${class}" /f OUTPUT_QUIET)
else()
  set_server(HKLM "${machine}")
endif()
