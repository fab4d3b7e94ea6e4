# qvx_add_resources(<target> <rc-file>)
#
# Compiles a resource script into a target (the driver, a resource library, a test
# executable): rcgen turns the script into a C++ source holding the module's resource
# table, which registers itself for the module when it is loaded, and the source is added
# to the target. #include in the script finds files beside it, then in resources/
# (resource_ids.h, resource_styles.h). A module has one resource table, so a target takes
# one script. On Windows the script goes to the resource compiler instead.

get_filename_component(QVX_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}/../resources" ABSOLUTE)
if(WIN32)
  # What the version resource (resources/version.rci) says, from the project's version: every
  # script that includes qvxdao.rc (the driver, a test program carrying its dialogs) needs it.
  set(QVX_VERSION_HEADER_DIR ${CMAKE_BINARY_DIR}/version)
  configure_file(${QVX_RESOURCES_DIR}/version.h.in ${QVX_VERSION_HEADER_DIR}/qvx_version.h)
endif()

function(qvx_add_resources target rc_file)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "qvx_add_resources: no target ${target}")
  endif()
  get_filename_component(rc_path "${rc_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_property(existing TARGET ${target} PROPERTY QVX_RESOURCE_SCRIPT)
  if(existing)
    message(FATAL_ERROR "qvx_add_resources: ${target} already has the resources of "
                        "${existing}; a module has one resource table")
  endif()
  set_property(TARGET ${target} PROPERTY QVX_RESOURCE_SCRIPT "${rc_path}")

  if(WIN32)
    target_sources(${target} PRIVATE "${rc_path}")
    target_include_directories(${target} PRIVATE "${QVX_RESOURCES_DIR}" "${QVX_VERSION_HEADER_DIR}")
    return()
  endif()

  get_filename_component(rc_name "${rc_path}" NAME_WE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_${rc_name}_resources.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND qvx_rcgen -I "${QVX_RESOURCES_DIR}" --depfile "${out}.d" -o "${out}" "${rc_path}"
    DEPENDS qvx_rcgen "${rc_path}"
    DEPFILE "${out}.d"
    COMMENT "Compiling the resources of ${rc_file} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE qvxwin)
endfunction()
