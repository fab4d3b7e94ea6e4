# cmake -DWINE=wine -DPREFIX=dir -DPROGRAM=test.exe -P under_display.cmake
# Runs a test program that shows windows, under the X server this script runs under
# (xvfb-run); the prefix's Wine server must be one started with that display.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
# A Wine server started without this display cannot show windows on it: wait for it to go.
execute_process(COMMAND ${WINE}server -w)
execute_process(COMMAND ${WINE} ${PROGRAM} --gtest_color=no RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${rc}")
endif()
