# cmake -DWINE=wine -DPREFIX=dir -DWINDOWS_QVX=qvx.exe -DLINUX_BUILD=build -DDATABASE=sample.mdb
#       -DWORK=dir -P qvx_compare_test.cmake
# qvx.exe writes the same bytes as the Linux build's qvx, in every output form: the line ends
# are part of the formats (CSV's CR LF), not the C runtime's text mode. SKIPPED without the
# Linux build.
set(linux_qvx ${LINUX_BUILD}/out/qvx)
if(NOT EXISTS ${linux_qvx})
  message("SKIPPED: no ${linux_qvx}: build the Linux tree first (QVX_LINUX_BUILD_DIR)")
  return()
endif()
file(MAKE_DIRECTORY ${WORK})
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
set(ENV{QVX_DIALOGS} none)
foreach(form csv --json --table)
  set(option ${form})
  if(form STREQUAL "csv")
    set(option)
  endif()
  foreach(table Customers Orders OrderLines)
    execute_process(COMMAND ${linux_qvx} read ${option} ${DATABASE} ${table}
                    OUTPUT_FILE ${WORK}/${table}${form}.linux RESULT_VARIABLE linux_rc)
    execute_process(COMMAND ${WINE} ${WINDOWS_QVX} read ${option} ${DATABASE} ${table}
                    OUTPUT_FILE ${WORK}/${table}${form}.windows RESULT_VARIABLE windows_rc)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${table}${form}.linux
                            ${WORK}/${table}${form}.windows RESULT_VARIABLE differ)
    if(NOT linux_rc EQUAL 0 OR NOT windows_rc EQUAL 0 OR NOT differ EQUAL 0)
      message(FATAL_ERROR "qvx read ${option} ${table}: exit ${linux_rc} and ${windows_rc}, "
                          "outputs in ${WORK}/${table}${form}.linux and .windows")
    endif()
  endforeach()
endforeach()
