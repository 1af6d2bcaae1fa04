# Feeds `pellucine-cli stream` to dieharder's raw standard-input generator and checks the
# assessment of one battery test.
#   -DCLI=<pellucine-cli> -DDIEHARDER=<dieharder> -DGENERATOR="<--m X ...>"
#   -DTEST=<dieharder's test number> -DEXPECT=PASSED|FAILED
separate_arguments(generator UNIX_COMMAND "${GENERATOR}")
execute_process(COMMAND "${CLI}" stream ${generator}
                COMMAND "${DIEHARDER}" -g 200 -d ${TEST} -p 20
                OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULTS_VARIABLE codes)
message("${report}")
if(NOT codes STREQUAL "0;0")
  message(FATAL_ERROR "exit codes ${codes} (stream; dieharder): ${errors}")
endif()
# test_name | ntup | tsamples | psamples | p-value | Assessment
string(REGEX MATCH "\n *[a-z_0-9]+\\|[^\n]*\\| *([0-9.]+)\\| *([A-Z]+)" row "${report}")
if(NOT row)
  message(FATAL_ERROR "no assessment in dieharder's report")
endif()
set(pvalue "${CMAKE_MATCH_1}")
set(assessment "${CMAKE_MATCH_2}")
if(NOT assessment STREQUAL EXPECT)
  message(FATAL_ERROR "assessed ${assessment} (p = ${pvalue}), expected ${EXPECT}")
endif()
# Rejected decisively: p printed as zero to every digit dieharder shows.
if(EXPECT STREQUAL "FAILED" AND NOT pvalue MATCHES "^0\\.0+$")
  message(FATAL_ERROR "rejected only with p = ${pvalue}")
endif()
