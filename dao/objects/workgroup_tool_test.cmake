# Runs qvx-workgroup as a user would: add accounts, check passwords, remove one.
# -DTOOL=<qvx-workgroup> -DWORK=<scratch folder>
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(accounts ${WORK}/workgroup.txt)

function(run expected_result password)
  file(WRITE ${WORK}/password.txt "${password}\n")
  execute_process(COMMAND ${TOOL} ${ARGN} INPUT_FILE ${WORK}/password.txt
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL expected_result)
    message(FATAL_ERROR "qvx-workgroup ${ARGN}: exit ${result}, expected ${expected_result}")
  endif()
endfunction()

run(0 "pa ss;word" add ${accounts} bob)
run(0 "other" add ${accounts} ann)
run(0 "pa ss;word" check ${accounts} BOB)
run(1 "pa ss" check ${accounts} bob)
run(0 "new" add ${accounts} Bob)  # replaces bob
run(1 "pa ss;word" check ${accounts} bob)
run(0 "new" check ${accounts} bob)
run(0 "" remove ${accounts} ann)
run(1 "other" check ${accounts} ann)
run(2 "" frobnicate ${accounts} ann)
run(2 "" add ${accounts} "a:b")

file(READ ${accounts} content)
if(content MATCHES "new|pa ss")
  message(FATAL_ERROR "a password reached the workgroup file: ${content}")
endif()
string(REGEX MATCHALL "\n" lines "${content}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one account, found: ${content}")
endif()
file(REMOVE_RECURSE ${WORK})
