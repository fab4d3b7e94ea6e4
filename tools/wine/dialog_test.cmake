# cmake -DWINE=wine -DPREFIX=dir -DHOST=wine_dialog_host.exe -DDRIVER=qvxdao.dll
#       -DWORKGROUP_TOOL=qvx-workgroup.exe -DDATABASE=sample.mdb -DLINKED_FILES=linked_files.exe
#       -DWORK=dir -P dialog_test.cmake
# Run under an X server (xvfb-run): the engine's workgroup refuses Admin, so the driver shows its
# logon dialog, a real dialog box; the host answers it with another account, and the table
# opens. Then an attached table whose link keeps no password to its protected source: the
# driver shows its table-password dialog, and Cancel ends the open with 6. In English, and with
# the profile's language German, French, Italian and Japanese, whose texts come from
# QVXDAOde.dll, QVXDAOfr.dll, QVXDAOit.dll and QVXDAOjp.dll. No label may be too small for its
# text. The screenshots stay in WORK.
# Japanese texts need the ANSI code page 932, which Wine takes from the locale it starts in
# (its glyphs a Japanese font: fonts-ipafont-gothic); the others run in code page 1252.
function(use_locale_of language)
  if(language STREQUAL "jpn")
    set(ENV{LC_ALL} ja_JP.UTF-8)
  else()
    set(ENV{LC_ALL} en_US.UTF-8)
  endif()
endfunction()

# check_dialog(NAME OUT SHOT LABEL...): what the host printed of a dialog holds every LABEL,
# no label is too small for its text, and the screenshot was written.
function(check_dialog name out shot)
  string(REGEX MATCH "labels=[^\n]*" labels "${out}")
  foreach(label IN LISTS ARGN)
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
endfunction()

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
  "ita|ID &utente|&Password|Annulla"
  "jpn|ユーザー ID(&U)|パスワード(&P)|キャンセル")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case language)
  set(name ${language})
  use_locale_of(${language})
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
  check_dialog(${name} "${out}" ${shot} ${case})
endforeach()

# The table-password dialog, over the files of linked_files.exe; no workgroup, so no logon.
unset(ENV{QVX_WORKGROUP})
execute_process(COMMAND ${WINE} ${LINKED_FILES} ${WORK} table-secret RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linked_files failed: ${rc}")
endif()
# language, the caption, what the dialog's labels must hold
set(cases
  "-|Table Password|&Table: |&Password|Cancel"
  "deu|Tabellenkennwort|&Tabelle: |&Kennwort|Abbrechen"
  "fra|Mot de passe de la table|&Table : |Mot de &passe|Annuler"
  "ita|Password della tabella|&Tabella: |&Password|Annulla"
  "jpn|テーブル パスワード|テーブル(&T): |パスワード(&P)|キャンセル")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(POP_FRONT case language caption)
  use_locale_of(${language})
  set(name ${language})
  if(name STREQUAL "-")
    set(name default)
  endif()
  set(shot ${WORK}/table-${name}.bmp)
  execute_process(COMMAND ${WINE} ${HOST} ${DRIVER} ${WORK} L nobody - ${shot} ${language}
                          "-->${WORK}/linking.mdb-->L"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "open=6 recognized=0")
    message(FATAL_ERROR "${name}: the table-password dialog did not end the open with Cancel "
                        "(${rc}):\n${out}${err}")
  endif()
  if(NOT out MATCHES "caption=${caption}\n" OR NOT out MATCHES "table=L\n")
    message(FATAL_ERROR "${name}: the dialog's caption or table is not right:\n${out}")
  endif()
  check_dialog("${name} table" "${out}" ${shot} ${case})
endforeach()
