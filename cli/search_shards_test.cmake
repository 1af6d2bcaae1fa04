# Runs searches whole and in shards, merges the shards' JSON lines and checks that the merged
# output is byte for byte the one run's: random draws in three shards, and a range of a
# power-of-two modulus in four, each of which must hold multipliers of full period.
#   -DCLI=<pellucine-cli> -DWORK=<scratch folder>
file(MAKE_DIRECTORY "${WORK}")

function(check_shards name shards)
  execute_process(COMMAND "${CLI}" search ${ARGN} --threads 3 OUTPUT_FILE "${WORK}/${name}.jsonl"
                  RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the one run of ${name} exited with ${code}")
  endif()
  set(files)
  foreach(i RANGE 1 ${shards})
    set(file "${WORK}/${name}-shard${i}.jsonl")
    execute_process(COMMAND "${CLI}" search ${ARGN} --shard ${i}/${shards} --threads 2
                    OUTPUT_FILE "${file}" RESULT_VARIABLE code)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "shard ${i} of ${name} exited with ${code}")
    endif()
    file(READ "${file}" text)
    if(text MATCHES "\"reachingPeriod\":0,")
      message(FATAL_ERROR "shard ${i} of ${name} holds no multiplier reaching the period")
    endif()
    list(APPEND files "${file}")
  endforeach()
  execute_process(COMMAND "${CLI}" search --merge ${files} --json
                  OUTPUT_FILE "${WORK}/${name}-merged.jsonl" RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the merge of ${name} exited with ${code}")
  endif()
  file(READ "${WORK}/${name}.jsonl" one)
  file(READ "${WORK}/${name}-merged.jsonl" merged)
  if(NOT one STREQUAL merged)
    message(FATAL_ERROR "the merged shards of ${name} differ from the one run")
  endif()
  string(LENGTH "${one}" size)
  if(size LESS 1000)
    message(FATAL_ERROR "the one run of ${name} wrote too little: ${one}")
  endif()
endfunction()

check_shards(random 3 --m 2^31-1 --projections 8,16,8 --random 3000 --best 6 --json --quiet)
check_shards(range 4 --m 2^32 --c 1 --from 60000 --to 80000 --dimensions 6 --best 4 --json
             --quiet)
