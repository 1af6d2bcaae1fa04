# Installs BUILD_DIR into a scratch prefix under WORK, compiles every installed header on its
# own, then builds the CONSUMER project (with CXX_FLAGS, the build's own flags: a library built
# with the sanitizers needs a program built with them) against the prefix with find_package and the same
# program with pkg-config, and runs both.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(prefix "${WORK}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

file(GLOB_RECURSE pcfiles "${prefix}/*/pellucine.pc")
list(LENGTH pcfiles count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one pellucine.pc under ${prefix}, found: ${pcfiles}")
endif()
get_filename_component(pcdir "${pcfiles}" DIRECTORY)
get_filename_component(libdir "${pcdir}" DIRECTORY)
file(GLOB sonames "${libdir}/libpellucine.so.*")
if(NOT sonames)
  message(FATAL_ERROR "no libpellucine.so.* in ${libdir}")
endif()

# Each header alone, as a user's first include of it.
file(GLOB_RECURSE headers RELATIVE "${prefix}/include/pellucine" "${prefix}/include/pellucine/*.h")
set(failed "")
foreach(header IN LISTS headers)
  file(WRITE "${WORK}/alone.cpp" "#include \"${header}\"\n")
  execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -Wall -Wextra
                          "-I${prefix}/include/pellucine" "${WORK}/alone.cpp"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failed "${header}:\n${err}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "installed headers that do not compile on their own:\n${failed}")
endif()
list(LENGTH headers count)
message(STATUS "${count} installed headers compile on their own")

run("configure the consumer" "${CMAKE_COMMAND}" -S "${CONSUMER}" -B "${WORK}/cmake-build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("build the consumer" "${CMAKE_COMMAND}" --build "${WORK}/cmake-build")
run("run the consumer built with find_package" "${WORK}/cmake-build/consumer")
message(STATUS "find_package:\n${output}")

set(ENV{PKG_CONFIG_PATH} "${pcdir}")
run("pkg-config" pkg-config --cflags --libs pellucine)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(build_flags UNIX_COMMAND "${CXX_FLAGS}")
run("build the consumer with pkg-config" "${CXX}" -O2 ${build_flags} "${CONSUMER}/main.cpp" ${flags}
    "-Wl,-rpath,${libdir}" -o "${WORK}/consumer-pc")
run("run the consumer built with pkg-config" "${WORK}/consumer-pc")
message(STATUS "pkg-config:\n${output}")
