# The Wine session that every cross-built test runs in (cmake/wine-run.sh): a fresh
# prefix, a private Xvfb display and one wineserver for the whole CTest run.
set(PELLUCINE_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")

add_test(NAME wine_setup COMMAND bash "${PELLUCINE_WINE_RUN}" --setup "${CMAKE_BINARY_DIR}")
set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 200)

add_test(NAME wine_cleanup COMMAND bash "${PELLUCINE_WINE_RUN}" --cleanup "${CMAKE_BINARY_DIR}")
set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
