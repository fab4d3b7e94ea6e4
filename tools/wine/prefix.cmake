# cmake -DWINE=wine -DPREFIX=dir -DENGINE=qvxengine.dll -P prefix.cmake
# Makes the build's own 32-bit Wine prefix once (a later run finds it made) and registers the
# engine in it. regsvr32 registers it for the current user, as on Windows; Wine 8's COM looks
# classes up under HKEY_LOCAL_MACHINE only, so the prefix also gets the machine-wide
# registration an installer would write (docs/decisions.md).
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
if(NOT EXISTS ${PREFIX}/system.reg)
  execute_process(COMMAND ${WINE}boot -i RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX}")
  endif()
endif()
# Windows draw their own frames and captions (there is no window manager under Xvfb), so that a
# dialog's screenshot shows its caption.
execute_process(COMMAND ${WINE} reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f
                OUTPUT_QUIET)
execute_process(COMMAND ${WINE} regsvr32 /s ${ENGINE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "regsvr32 ${ENGINE} failed: ${rc}")
endif()
execute_process(COMMAND ${WINE} winepath -w ${ENGINE} OUTPUT_VARIABLE path
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(
  COMMAND ${WINE} reg add
          "HKLM\\Software\\Classes\\CLSID\\{00025E15-0000-0000-C000-000000000046}\\InprocServer32"
          /ve /d ${path} /f
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the machine-wide registration failed: ${rc}")
endif()
