# Builds the package of BUILD_DIR with CPack in a scratch folder and looks inside:
#   DEB: the fields, the files, and `pellucine-cli --version` run from a dpkg -x root; where
#        the Python package is built, its own package python3-pellucine beside it, imported
#        by Debian's Python from the same root;
#   ZIP: the files it lists.
set(scratch "${BUILD_DIR}/package-test")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")

function(fail)
  string(JOIN "" text ${ARGV})
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" --config "${BUILD_DIR}/CPackConfig.cmake"
                        -G ${GENERATOR} -B "${scratch}/out"
                WORKING_DIRECTORY "${BUILD_DIR}" OUTPUT_VARIABLE log ERROR_VARIABLE log
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("cpack failed:\n${log}")
endif()

if(GENERATOR STREQUAL "DEB")
  file(GLOB packages "${scratch}/out/pellucine-cli_*.deb")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    file(GLOB all "${scratch}/out/*.deb")
    fail("expected one pellucine-cli .deb, found: ${all}\n${log}")
  endif()
  set(package "${packages}")

  # name | field | what the value must match
  set(fields
      "Package|^pellucine-cli$"
      "Version|^${VERSION}$"
      "Maintainer|."
      "Description|."
      "Depends|libpng16-16"
      "Depends|libstdc\\+\\+6"
      "Depends|libfplll"
      "Depends|libflint"
      "Depends|libcairo2"
      "Depends|libpari")
  foreach(entry IN LISTS fields)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 field)
    list(GET entry 1 pattern)
    execute_process(COMMAND dpkg-deb --field "${package}" ${field} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT value MATCHES "${pattern}")
      fail("${field} of the package is '${value}', which does not match '${pattern}'")
    endif()
  endforeach()

  set(root "${scratch}/root")
  execute_process(COMMAND dpkg -x "${package}" "${root}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("dpkg -x ${package} failed")
  endif()
  foreach(path usr/bin/pellucine-cli usr/share/man/man1/pellucine-cli.1.gz
               usr/share/bash-completion/completions/pellucine-cli
               usr/share/doc/pellucine-cli/copyright)
    if(NOT EXISTS "${root}/${path}")
      file(GLOB_RECURSE listed RELATIVE "${root}" "${root}/*")
      string(JOIN "\n  " listed ${listed})
      fail("the package lacks /${path}, it holds:\n  ${listed}")
    endif()
  endforeach()

  execute_process(COMMAND "${root}/usr/bin/pellucine-cli" --version OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "pellucine-cli ${VERSION}\n")
    fail("the packaged pellucine-cli --version exited ${rc} and printed '${out}' '${err}', "
         "expected 'pellucine-cli ${VERSION}'")
  endif()
  message(STATUS "${package}: pellucine-cli ${VERSION} runs from the unpacked package")

  file(GLOB python_packages "${scratch}/out/python3-pellucine_*.deb")
  if(PYTHON_MODULE AND NOT python_packages)
    fail("the Python package was built but no python3-pellucine .deb was made:\n${log}")
  endif()
  if(python_packages)
    set(fields
        "Package|^python3-pellucine$"
        "Version|^${VERSION}$"
        "Section|^python$"
        "Description|."
        "Depends|pellucine-cli \\(= ${VERSION}\\)"
        "Depends|python3-numpy"
        "Depends|python3 \\(>= 3")
    foreach(entry IN LISTS fields)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 field)
      list(GET entry 1 pattern)
      execute_process(COMMAND dpkg-deb --field "${python_packages}" ${field} OUTPUT_VARIABLE value
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT value MATCHES "${pattern}")
        fail("${field} of python3-pellucine is '${value}', which does not match '${pattern}'")
      endif()
    endforeach()
    execute_process(COMMAND dpkg -x "${python_packages}" "${root}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      fail("dpkg -x ${python_packages} failed")
    endif()
    set(site "${root}/usr/lib/python3/dist-packages")
    file(GLOB module "${site}/pellucine/_core*.so")
    foreach(path "${site}/pellucine/__init__.py" "${site}/pellucine/__init__.pyi"
                 "${site}/pellucine/_core.pyi" "${module}")
      if(NOT EXISTS "${path}")
        fail("python3-pellucine lacks ${path}")
      endif()
    endforeach()
    # The module finds the library of the tool's package through its run path alone; the
    # first word of the default generator is floor(48271 * 2^32 / (2^31 - 1)) = 96542.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${site}" --unset=LD_LIBRARY_PATH
                            /usr/bin/python3 -c
                            "import pellucine; print(pellucine.__version__, pellucine.Generator().bits(1)[0])"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "${VERSION} 96542\n")
      fail("importing the packaged pellucine exited ${rc} and printed '${out}' '${err}'")
    endif()
    message(STATUS "${python_packages}: pellucine ${VERSION} imports from the unpacked packages")
  endif()
elseif(GENERATOR STREQUAL "ZIP")
  file(GLOB packages "${scratch}/out/*.zip")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    fail("expected one .zip, found: ${packages}\n${log}")
  endif()
  execute_process(COMMAND unzip -Z1 "${packages}" OUTPUT_VARIABLE listed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("unzip cannot list ${packages}")
  endif()
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(name Pellucine.exe README.md LICENSE.txt)
    set(found "")
    foreach(entry IN LISTS listed)
      get_filename_component(base "${entry}" NAME)
      if(base STREQUAL name)
        set(found "${entry}")
      endif()
    endforeach()
    if(NOT found)
      fail("${packages} lacks ${name}; it lists: ${listed}")
    endif()
  endforeach()
  # The zip's README is its own: it shows no picture that the zip does not hold.
  execute_process(COMMAND unzip -p "${packages}" "*README.md" OUTPUT_VARIABLE readme
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR readme MATCHES "!\\[" OR NOT readme MATCHES "Pellucine.exe")
    fail("the README of ${packages} is not the zip's own:\n${readme}")
  endif()
  message(STATUS "${packages} holds Pellucine.exe, README.md and LICENSE.txt")
else()
  fail("no check for the generator ${GENERATOR}")
endif()
file(REMOVE_RECURSE "${scratch}")
