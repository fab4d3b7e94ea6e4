# Shared build settings: output folder, warnings, sanitizers, test helper.

# Everything a host needs lands in build/out/; the modules find each other
# there through $ORIGIN, so no environment variable is needed.
set(QVX_OUT_DIR ${CMAKE_BINARY_DIR}/out)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QVX_OUT_DIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QVX_OUT_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_BUILD_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(QVX_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

# Doubles are computed in SSE2 registers: x87's excess precision made conversions round
# differently with the optimisation level, where values must be exact IEEE doubles.
add_compile_options(-msse2 -mfpmath=sse)

# Link-time optimisation in optimised builds: a field value crosses the engine, the backend and
# the reader, each its own file, and inlining across them is a large part of the read's cost.
# Not with the sanitizers or the fuzzer, which instrument code as compiled.
option(QVX_LTO "Link-time optimisation in optimised builds" ON)
# Not with MinGW either: its link-time objects and the static C++ runtime define the same
# template instances twice when a non-LTO library (GoogleTest) joins the link.
if(QVX_LTO AND NOT QVX_SANITIZE AND NOT QVX_FUZZ AND NOT WIN32
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT qvx_ipo_supported OUTPUT qvx_ipo_output LANGUAGES C CXX)
  if(qvx_ipo_supported)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    message(STATUS "Link-time optimisation not available: ${qvx_ipo_output}")
  endif()
endif()

# Calls into another library (the platform's BSTRs and VARIANTs, the C library's heap) load
# their target from the GOT instead of jumping through a PLT stub: a read makes a few such
# calls for every value, and the stubs cost about 3% of a driver's read.
# (Also at the link, where link-time optimisation generates the code.)
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-plt)
  add_link_options(-fno-plt)
endif()

if(WIN32)
  enable_language(RC)
  # The DLLs and programs need nothing beside them but the system's own libraries: the C++
  # runtime, libgcc and the threads library are linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Windows 7's API level: GetModuleHandleExA and the rest the platform headers map to.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
  # The C runtime's reentrant time calls under their POSIX names (localtime_r), as on Linux.
  add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
endif()

add_library(qvx_warnings INTERFACE)
target_compile_options(qvx_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wformat=2 -Wimplicit-fallthrough -Wno-attributes)
if(WIN32)
  # The system's COM interfaces have public non-virtual destructors by design: objects go by
  # Release.
  target_compile_options(qvx_warnings INTERFACE -Wno-non-virtual-dtor)
endif()
if(QVX_WERROR)
  target_compile_options(qvx_warnings INTERFACE -Werror)
endif()

if(QVX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # What the field's libraries lose on their own (tools/lsan-suppressions.txt says which).
  set(QVX_SANITIZE_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan-suppressions.txt")
endif()

# qvx_export_list(target base): the module exports exactly the names of its list, base.map (an
# ELF version script) on Linux, base.def (undecorated stdcall names) on Windows.
function(qvx_export_list target base)
  if(WIN32)
    target_sources(${target} PRIVATE ${base}.def)
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${base}.map -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${base}.map)
  endif()
endfunction()

# Modules hide everything but what they mark for export.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(QVX_TESTS)
  enable_testing()
  if(WIN32)
    # Debian ships GoogleTest for MinGW only as source (libgtest-dev's /usr/src/googletest):
    # it is built here with the cross compiler.
    set(QVX_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source")
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    add_subdirectory(${QVX_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# qvx_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENV VAR=value ...])
# One GoogleTest executable in build/tests, registered with the given ctest labels so
# that `ctest -L platform` runs one area.
#
# On Windows only the suites of QVX_WINDOWS_TESTS are built and run (qvx_windows_test_selection):
# the others drive our Linux platform layer (its settings, its test hooks, dlopen), which the
# Windows build does not have.
set(QVX_WINDOWS_TESTS
  jet_unit_test jet_calculated_value_test engine_unit_test engine_call_entry_test
  driver_frame_test read_conversion_test open_names_test driver_dump_host engine_object_test
  access_backend_test access_unit_test engine_workgroup_setting_test
  saved_query_test saved_query_unavailable_test mdbwriter_test odbc_unit_test query_unit_test
  odbc_driver_manager_test xbase_test describe_engine_test read_engine_test
  win32_scripted_dialogs_test engine_session_test engine_dbcs_test engine_helpers_dbcs_test
  engine_session_dbcs_test access_codepage_test open_dbcs_test open_engine_test
  stored_properties_test)

# Suites that show real dialog boxes on Windows: run alone under xvfb-run, after the prefix's Wine
# server has gone (tools/wine/under_display.cmake).
set(QVX_WINDOWS_DISPLAY_TESTS open_engine_test)
if(WIN32)
  find_program(QVX_XVFB_RUN xvfb-run)
endif()

# Cases left out under Wine (GTEST_FILTER), each for a reason of the system's:
# - the memo case removes its memo file while the database that reads it is open, which Windows
#   refuses (a sharing violation);
# - the index case expects an index's name in the case its file was written in, where Windows'
#   case-insensitive file system hands back the case the engine asked for.
set(QVX_WINDOWS_EXCLUDED_xbase_test
  XbaseTest.DbaseAndFoxProMemoFilesAndDeletedRecords
  XbaseTest.EachConnectTypeSeesItsIndexFilesAndSeeksByThem)

# The locale whose ANSI code page Wine takes for each code page a suite runs in.
set(QVX_WINE_LOCALE_932 ja_JP.UTF-8)
set(QVX_WINE_LOCALE_1251 ru_RU.UTF-8)
set(QVX_WINE_LOCALE_1252 en_US.UTF-8)
set(QVX_WINE_LOCALE_1253 el_GR.UTF-8)

function(qvx_test)
  if(NOT QVX_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QVX_TEST_DIR}
    BUILD_RPATH "${QVX_OUT_DIR}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main qvx_warnings)
  if(WIN32 AND qvxengine_test IN_LIST T_LIBS)
    # Windows finds the engine's test build through the program's manifest (registration-free
    # COM), where Linux reads the registration file the test names.
    target_sources(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/dao/testing/engine_test_manifest.rc)
  endif()
  # One ctest test per executable: GoogleTest reports each case in the output, and the
  # environment list reaches the test intact.
  if(WIN32 AND T_NAME IN_LIST QVX_WINDOWS_DISPLAY_TESTS AND QVX_XVFB_RUN AND QVX_WINE)
    add_test(NAME ${T_NAME}
      COMMAND ${QVX_XVFB_RUN} -a ${CMAKE_COMMAND} -DWINE=${QVX_WINE} -DPREFIX=${QVX_WINE_PREFIX}
              -DPROGRAM=$<TARGET_FILE:${T_NAME}>
              -P ${CMAKE_SOURCE_DIR}/tools/wine/under_display.cmake)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL ON)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  endif()
  if(WIN32 AND T_NAME IN_LIST QVX_WINDOWS_DISPLAY_TESTS AND NOT QVX_XVFB_RUN)
    set_tests_properties(${T_NAME} PROPERTIES DISABLED ON)
  elseif(WIN32 AND NOT T_NAME IN_LIST QVX_WINDOWS_TESTS)
    set_tests_properties(${T_NAME} PROPERTIES DISABLED ON)
  elseif(WIN32)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine)
    # Wine takes the ANSI code page from the locale it is started in, where our layer reads
    # QVX_ACP: a suite's code page becomes the locale of that code page's language.
    foreach(setting IN LISTS T_ENV)
      if(setting MATCHES "^QVX_ACP=([0-9]+)$")
        set(locale "${QVX_WINE_LOCALE_${CMAKE_MATCH_1}}")
        if(locale)
          list(APPEND T_ENV "LC_ALL=${locale}")
        endif()
      endif()
    endforeach()
    if(DEFINED QVX_WINDOWS_EXCLUDED_${T_NAME})
      list(JOIN QVX_WINDOWS_EXCLUDED_${T_NAME} ":" excluded)
      list(APPEND T_ENV "GTEST_FILTER=-${excluded}")
    endif()
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    ENVIRONMENT "QVX_OUT_DIR=${QVX_OUT_DIR};QVX_SHARED_DEFAULT=${CMAKE_SOURCE_DIR}/../shared;${QVX_SANITIZE_TEST_ENV};${T_ENV}")
endfunction()

# qvx_include_as(target PUBLIC|PRIVATE prefix folder)
# Makes `#include "prefix/x.h"` reach folder/x.h for `target` (and, PUBLIC, for whatever links
# it), and nothing beside it: each target's include root is a folder of its own in the build
# tree that holds only links to the folders it names, so that a target cannot include another
# one's internal headers by accident. `prefix` may have several parts ("dao/testing").
function(qvx_include_as target scope prefix folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${root}/${prefix})
    file(CREATE_LINK ${folder} ${root}/${prefix} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# qvx_windows_test_selection(): on Windows, called once every folder is added. Test-only
# libraries and programs are built only for the suites that run there (static libraries only
# when something built needs them).
function(qvx_windows_test_selection)
  if(NOT WIN32)
    return()
  endif()
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(runtime ${target} RUNTIME_OUTPUT_DIRECTORY)
      get_target_property(library ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(target IN_LIST QVX_WINDOWS_TESTS)
        continue()
      endif()
      if(type STREQUAL "STATIC_LIBRARY" OR runtime STREQUAL QVX_TEST_DIR
         OR library STREQUAL QVX_TEST_DIR)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endwhile()
endfunction()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/QvxSqlite.cmake)
endif()
