# The libraries the tool opens when a command first needs them stay unmapped by a command that
# does not need them: --version maps GMP and the C and C++ run-time libraries only, and a
# command on a generator adds FLINT alone (it factors M), none for the common moduli, whose
# factors are tabulated.
# Run as: cmake -DCLI=... -P startlibraries_test.cmake
set(all libflint libntl libmpfr libfplll libcairo libfontconfig libpng libpari)
set(but_flint libfplll libcairo libfontconfig libpng libpari)
# command | the libraries it must not map
foreach(entry IN ITEMS "--version|all" "analyze --help|all" "analyze --json|all"
                       "analyze --m 2^61-1 --a 37|all" "analyze --m 160000000 --a 5 --c 3|all"
                       "stream --count 4 --format u32|but_flint"
                       "run --distribution uniform --iterations 10 --output -|but_flint")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 command)
  list(GET entry 1 unmapped)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LD_DEBUG=files "${CLI}" ${arguments}
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE loaded)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "'${command}' ended with ${code}")
  endif()
  foreach(library IN LISTS ${unmapped})
    if(loaded MATCHES "file=${library}[^ ]*")
      message(FATAL_ERROR "'${command}' maps ${CMAKE_MATCH_0}, which it does not use")
    endif()
  endforeach()
endforeach()
