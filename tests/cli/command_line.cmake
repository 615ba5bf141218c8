# The shared option parser and JSON writer of the tonalyx commands.
add_executable(cli_command_line_test ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp)
target_link_libraries(cli_command_line_test PRIVATE tonalyx_cli_sound GTest::gtest
                      GTest::gtest_main)
gtest_discover_tests(cli_command_line_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli)
