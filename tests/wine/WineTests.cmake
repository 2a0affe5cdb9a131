# Tests that run Windows programs share one Wine environment per ctest run: a throwaway prefix reporting
# Windows 10, a persistent wineserver and an Xvfb display. The fixture "wine" starts it and ends it; every
# program runs through run.sh, which reads where that environment lives.
set(ZN_WINE_STATE ${CMAKE_BINARY_DIR}/wine-env)
set(ZN_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/run.sh ${ZN_WINE_STATE})

add_test(NAME wine_env_start COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/wine-env.sh start ${ZN_WINE_STATE})
add_test(NAME wine_env_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/wine-env.sh stop ${ZN_WINE_STATE})
set_tests_properties(wine_env_start PROPERTIES FIXTURES_SETUP wine LABELS "win;e2e")
set_tests_properties(wine_env_stop PROPERTIES FIXTURES_CLEANUP wine LABELS "win;e2e")

# A GoogleTest program built for Windows: one ctest test per TEST() found in its sources, each run under wine64.
function(zn_add_wine_gtest target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${ZN_WINE_RUN}")
  get_target_property(srcs ${target} SOURCES)
  gtest_add_tests(TARGET ${target} SOURCES ${srcs} TEST_LIST added)
  set_tests_properties(${added} PROPERTIES FIXTURES_REQUIRED wine LABELS win TIMEOUT 120 RESOURCE_LOCK wine_temp_folder
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
