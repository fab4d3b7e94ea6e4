# cmake -DWINE=wine -DPREFIX=dir -DWINDOWS_HOST=driver_dump_host.exe -DWINDOWS_DRIVER=qvxdao.dll
#       -DLINUX_BUILD=build -DSHARED=shared -DWORK=dir -P dump_compare_test.cmake
# Every table and saved query of every shared Access file read through the exports by the same
# C host, once
# against the Linux build's driver and once against the Windows DLL under Wine: the two dumps
# (results, descriptions, both record buffers, both null-flag arrays, memo contents) must be the
# same byte for byte. Says SKIPPED when the Linux build or the shared files are absent.
set(linux_host ${LINUX_BUILD}/tests/driver_dump_host)
set(linux_driver ${LINUX_BUILD}/out/libqvxdao.so)
set(linux_qvxdump ${LINUX_BUILD}/out/qvxdump)
set(linux_qvx ${LINUX_BUILD}/out/qvx)
foreach(needed ${linux_host} ${linux_driver} ${linux_qvxdump} ${linux_qvx})
  if(NOT EXISTS ${needed})
    message("SKIPPED: no ${needed}: build the Linux tree first (QVX_LINUX_BUILD_DIR)")
    return()
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../driver/testing/shared_tables.cmake)
set(list_file ${WORK}/tables.txt)
qvx_list_shared_tables(${linux_qvxdump} ${SHARED} ${list_file} count)
if(count STREQUAL "SKIPPED")
  return()
endif()

# The saved queries, which the driver opens by name like a table: `qvx tables` lists them (CSV,
# kind "query"); a name CSV had to quote is left out rather than unquoted by hand here.
file(GLOB databases ${SHARED}/data/access/*.mdb ${SHARED}/data/access/*.accdb)
list(SORT databases)
set(queries 0)
foreach(database IN LISTS databases)
  execute_process(COMMAND ${linux_qvx} tables ${database} OUTPUT_VARIABLE listed
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    continue()
  endif()
  string(REGEX MATCHALL "[^\r\n]+,query" names "${listed}")
  foreach(name IN LISTS names)
    string(REGEX REPLACE ",query$" "" name "${name}")
    if(name MATCHES "^\"")
      continue()
    endif()
    file(APPEND ${list_file} "${database}\t${name}\n")
    math(EXPR queries "${queries} + 1")
  endforeach()
endforeach()

set(ENV{QVX_DIALOGS} none)
set(ENV{QVX_ACP} 1252)
execute_process(COMMAND ${linux_host} ${linux_driver} ${list_file}
                OUTPUT_FILE ${WORK}/linux.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Linux host failed: ${rc}")
endif()

# Wine's ANSI code page follows the locale: 1252, as on Linux.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
set(ENV{LANG} en_US.UTF-8)
unset(ENV{LC_ALL})
execute_process(COMMAND ${WINE} ${WINDOWS_HOST} ${WINDOWS_DRIVER} ${list_file}
                OUTPUT_FILE ${WORK}/windows.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows host failed: ${rc}")
endif()

file(SIZE ${WORK}/linux.txt size)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/linux.txt ${WORK}/windows.txt
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND diff ${WORK}/linux.txt ${WORK}/windows.txt OUTPUT_VARIABLE difference)
  string(SUBSTRING "${difference}" 0 4000 difference)
  message(FATAL_ERROR "the dumps differ (${WORK}/linux.txt, windows.txt):\n${difference}")
endif()
message("${count} tables, ${queries} saved queries, ${size} bytes of dump: the same from both builds")
