# The test suite of the Windows build: GoogleTest built for mingw from the sources Debian's
# libgtest-dev ships (no network), every test program run under wine through the build's own
# wine-run, and one wineserver kept alive from the first test to the last.
set(KAVLEN_GTEST_SOURCES /usr/src/googletest/googletest CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS ${KAVLEN_GTEST_SOURCES}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KAVLEN_GTEST_SOURCES}: install libgtest-dev")
endif()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KAVLEN_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # GTest::gtest, GTest::gtest_main

find_program(KAVLEN_WINESERVER NAMES wineserver REQUIRED)
if(NOT KAVLEN_WINE)
  message(FATAL_ERROR "wine is needed to run the Windows tests (scripts/install-deps windows)")
endif()
set(KAVLEN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
set(KAVLEN_TEST_PROPERTIES FIXTURES_REQUIRED wine)

add_test(NAME wine_start COMMAND ${CMAKE_BINARY_DIR}/wine-run --start)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_stop COMMAND ${CMAKE_BINARY_DIR}/wine-run --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
