# CPack: natively a Debian package of pellucine-cli, cross-built a zip of Pellucine.exe.
# The package tests build them from the installed files and look inside.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Pellucine developers")
set(CPACK_PACKAGE_CONTACT "The Pellucine developers")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# Symbols are of no use to someone who installs the package.
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/dist/windows/README.md")
  set(CPACK_PACKAGE_NAME Pellucine)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pellucine: a dialog for experimenting with pseudo-random sampling")
  set(CPACK_PACKAGE_FILE_NAME "Pellucine-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME pellucine-cli)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "sample runs, distribution checks and analysis of linear congruential generators")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "pellucine-cli makes the Pellucine dialog's sample runs without a window,\n\
draws samples of five distributions and tests them against their\n\
distribution, tells the cycle and the spectral test of a generator's\n\
constants, and streams its values to external test batteries.")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Pellucine developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # PARI, fplll, FLINT, cairo and libpng are opened when first needed, so no linker tool sees
  # them: their packages are named here, each the one that holds the library found.
  set(opened_packages "")
  foreach(entry IN ITEMS "PARI_LIBRARY|libpari-gmp-tls8" "FPLLL_LIBRARY|libfplll8"
                         "FLINT_LIBRARY|libflint17" "CAIRO_LIBRARY|libcairo2"
                         "PNG_LIBRARY_RELEASE|libpng16-16")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 library_variable)
    list(GET entry 1 package)
    if(${library_variable})
      get_filename_component(library_file "${${library_variable}}" REALPATH)
      execute_process(COMMAND dpkg-query -S "${library_file}" OUTPUT_VARIABLE owner ERROR_QUIET)
      if(owner MATCHES "^([^:]+):")
        set(package "${CMAKE_MATCH_1}")
      endif()
    endif()
    list(APPEND opened_packages "${package}")
  endforeach()
  list(JOIN opened_packages ", " opened_packages)
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${opened_packages}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libgmp10, ${opened_packages}")
  endif()
  # The Python package is a second Debian package beside the tool's, which keeps everything
  # else (the files installed without a component) and its name.
  if(TARGET _core)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL Unspecified python)
    set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME pellucine-cli)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-pellucine)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "Python package over pellucine's library: generators as numpy arrays,\n\
the analysis, the search for multipliers, samples, fits and the empirical\n\
battery as result objects whose to_dict() is the tool's --json document.")
    # Its module links the library that the tool's package holds, so that package (at this
    # very version) stands for the library; dpkg-shlibdeps cannot see a library no package
    # installed here holds.
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "pellucine-cli (= ${PROJECT_VERSION}), ${PELLUCINE_PYTHON_DEPENDS}, libc6, libstdc++6, libgcc-s1")
  endif()
endif()

# CPack leaves CPACK_GENERATOR at the source package's generators.
set(pellucine_package_generator "${CPACK_GENERATOR}")
include(CPack)

if(PELLUCINE_TESTS)
  add_test(NAME package
           COMMAND "${CMAKE_COMMAND}" -DBUILD_DIR=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
                   -DGENERATOR=${pellucine_package_generator}
                   -DPYTHON_MODULE=$<TARGET_EXISTS:_core> -P "${PROJECT_SOURCE_DIR}/cmake/check-package.cmake")
  # cpack builds the install step in this tree, as start.sh's test does: one at a time.
  set_tests_properties(package PROPERTIES TIMEOUT 120 RESOURCE_LOCK build_tree)
endif()
