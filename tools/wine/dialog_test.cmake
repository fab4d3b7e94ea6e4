# cmake -DWINE=wine -DPREFIX=dir -DHOST=wine_dialog_host.exe -DDRIVER=qvxdao.dll
#       -DWORKGROUP_TOOL=qvx-workgroup.exe -DDATABASE=sample.mdb -DWORK=dir -P dialog_test.cmake
# Run under an X server (xvfb-run): the engine's workgroup refuses Admin, so the driver shows its
# logon dialog, a real dialog box; the host answers it with another account, and the table
# opens. In English, and with the profile's language German, French and Italian, whose texts
# come from QVXDAOde.dll, QVXDAOfr.dll and QVXDAOit.dll. The screenshots stay in WORK.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
# A Wine server started without this display cannot show windows on it: wait for it to go.
execute_process(COMMAND ${WINE}server -w)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(workgroup ${WORK}/workgroup.txt)
foreach(account "Admin=admin-secret" "ann=ann-secret")
  string(REPLACE "=" ";" account "${account}")
  list(GET account 0 name)
  list(GET account 1 secret)
  file(WRITE ${WORK}/secret.txt "${secret}")
  execute_process(COMMAND ${WINE} ${WORKGROUP_TOOL} add ${workgroup} ${name}
                  INPUT_FILE ${WORK}/secret.txt RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qvx-workgroup add ${name} failed: ${rc}")
  endif()
endforeach()
file(REMOVE ${WORK}/secret.txt)
set(ENV{QVX_WORKGROUP} ${workgroup})

# language ("default": the profile as it is), what the dialog's labels must hold
set(cases
  "default|&User ID|&Password|Cancel"
  "deu|&Benutzer-ID|&Kennwort|Abbrechen"
  "fra|&Utilisateur|Mot de &passe|Annuler"
  "ita|ID &utente|&Password|Annulla")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case language)
  set(name ${language})
  set(shot ${WORK}/logon-${name}.bmp)
  set(arguments ${DRIVER} ${DATABASE} Customers ann ann-secret ${shot})
  if(NOT language STREQUAL "default")
    list(APPEND arguments ${language})
  endif()
  execute_process(COMMAND ${WINE} ${HOST} ${arguments}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "open=0 recognized=1")
    message(FATAL_ERROR "${name}: the logon through the dialog failed (${rc}):\n${out}${err}")
  endif()
  string(REGEX MATCH "labels=[^\n]*" labels "${out}")
  foreach(label IN LISTS case)
    string(FIND "${labels}" "${label}|" at)
    if(at LESS 0)
      message(FATAL_ERROR "${name}: the dialog shows no \"${label}\": ${labels}")
    endif()
  endforeach()
  string(REGEX MATCH "clipped=[^\n]*" clipped "${out}")
  if(NOT clipped STREQUAL "clipped=")
    message(FATAL_ERROR "${name}: labels too small for their text: ${clipped}")
  endif()
  file(READ ${shot} header LIMIT 2)
  if(NOT header STREQUAL "BM")
    message(FATAL_ERROR "${name}: no screenshot in ${shot}")
  endif()
  message("${name}: ${labels}; screenshot ${shot}")
endforeach()
