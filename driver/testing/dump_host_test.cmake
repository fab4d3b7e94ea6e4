# cmake -DHOST=driver_dump_host -DDRIVER=libqvxdao.so -DQVXDUMP=qvxdump -DSHARED=shared
#       -DWORK=dir -P dump_host_test.cmake
# The dump host over every table of every shared Access file: it exits 0 when every answer keeps
# to the interface (under the sanitizers, with nothing reported). SKIPPED without shared files.
include(${CMAKE_CURRENT_LIST_DIR}/shared_tables.cmake)
qvx_list_shared_tables(${QVXDUMP} ${SHARED} ${WORK}/tables.txt count)
if(count STREQUAL "SKIPPED")
  return()
endif()
set(ENV{QVX_DIALOGS} none)
execute_process(COMMAND ${HOST} ${DRIVER} ${WORK}/tables.txt OUTPUT_FILE ${WORK}/dump.txt
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the dump host failed (${rc}); its dump so far: ${WORK}/dump.txt")
endif()
message("${count} tables dumped")
