# SQLite for the Windows build: Debian builds it for Linux only, so tools/windows-build.sh makes
# the amalgamation from Debian's own source package and it is compiled here with the cross
# compiler, as the static library SQLite::SQLite3 that find_package(SQLite3) then finds.
set(QVX_SQLITE_AMALGAMATION ${CMAKE_BINARY_DIR}/sqlite CACHE PATH
    "Folder with SQLite's sqlite3.c and sqlite3.h (made by tools/windows-build.sh)")
if(NOT EXISTS ${QVX_SQLITE_AMALGAMATION}/sqlite3.c OR NOT EXISTS ${QVX_SQLITE_AMALGAMATION}/sqlite3.h)
  message(STATUS "No SQLite amalgamation in ${QVX_SQLITE_AMALGAMATION}: saved queries are not run"
                 " (tools/windows-build.sh makes it)")
  return()
endif()

add_library(qvxsqlite3 STATIC ${QVX_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(qvxsqlite3 SYSTEM PUBLIC ${QVX_SQLITE_AMALGAMATION})
# The semantic options of Debian's Linux build, so that a query answers alike on both systems;
# a host process gets no extension loading.
target_compile_definitions(qvxsqlite3 PRIVATE
  SQLITE_SOUNDEX=1 SQLITE_ALLOW_ROWID_IN_VIEW SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_SECURE_DELETE SQLITE_OMIT_LOAD_EXTENSION)
# Not our code: its warnings are its maintainers' business.
target_compile_options(qvxsqlite3 PRIVATE -w -fno-strict-aliasing)
add_library(SQLite::SQLite3 ALIAS qvxsqlite3)

set(SQLite3_INCLUDE_DIR ${QVX_SQLITE_AMALGAMATION} CACHE PATH "SQLite's header folder" FORCE)
set(SQLite3_LIBRARY qvxsqlite3 CACHE STRING "SQLite's library" FORCE)
