# The libraries the tool opens when a command first needs them stay unmapped by a command that
# does not: a short start maps GMP and the C and C++ run-time libraries only.
# Run as: cmake -DCLI=... -P startlibraries_test.cmake
set(opened_on_use libflint libfplll libcairo libpng libpari libntl libmpfr)
# Commands that use none of them.
foreach(command IN ITEMS "--version" "run --distribution uniform --iterations 10 --output -"
                         "stream --count 4 --format u32")
  separate_arguments(arguments UNIX_COMMAND "${command}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LD_DEBUG=files "${CLI}" ${arguments}
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE loaded)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "'${command}' ended with ${code}")
  endif()
  foreach(library IN LISTS opened_on_use)
    if(loaded MATCHES "file=${library}[^ ]*")
      message(FATAL_ERROR "'${command}' maps ${CMAKE_MATCH_0}, which it does not use")
    endif()
  endforeach()
endforeach()
