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
  # PARI is opened when first needed, so no linker tool sees it: its package is named here.
  set(pari_package "libpari-gmp-tls8")
  if(PARI_LIBRARY)
    get_filename_component(pari_file "${PARI_LIBRARY}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${pari_file}" OUTPUT_VARIABLE pari_owner ERROR_QUIET)
    if(pari_owner MATCHES "^([^:]+):")
      set(pari_package "${CMAKE_MATCH_1}")
    endif()
  endif()
  # So are the lattice, number-theory and drawing libraries.
  set(fplll_package "libfplll8")
  if(FPLLL_LIBRARY)
    get_filename_component(fplll_file "${FPLLL_LIBRARY}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${fplll_file}" OUTPUT_VARIABLE fplll_owner ERROR_QUIET)
    if(fplll_owner MATCHES "^([^:]+):")
      set(fplll_package "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(cairo_package "libcairo2")
  if(CAIRO_LIBRARY)
    get_filename_component(cairo_file "${CAIRO_LIBRARY}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${cairo_file}" OUTPUT_VARIABLE cairo_owner ERROR_QUIET)
    if(cairo_owner MATCHES "^([^:]+):")
      set(cairo_package "${CMAKE_MATCH_1}")
    endif()
  endif()
  set(flint_package "libflint17")
  if(FLINT_LIBRARY)
    get_filename_component(flint_file "${FLINT_LIBRARY}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${flint_file}" OUTPUT_VARIABLE flint_owner ERROR_QUIET)
    if(flint_owner MATCHES "^([^:]+):")
      set(flint_package "${CMAKE_MATCH_1}")
    endif()
  endif()
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${cairo_package}, ${flint_package}, ${fplll_package}, ${pari_package}")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libpng16-16, ${cairo_package}, ${flint_package}, ${fplll_package}, libgmp10, ${pari_package}")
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
