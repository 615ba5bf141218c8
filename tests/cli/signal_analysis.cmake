# Level and frequency analysis of the loopback command, against closed forms.
add_executable(cli_signal_analysis_test ${CMAKE_CURRENT_LIST_DIR}/signal_analysis_test.cpp)
target_link_libraries(cli_signal_analysis_test PRIVATE tonalyx_cli_sound GTest::gtest
                      GTest::gtest_main)
gtest_discover_tests(cli_signal_analysis_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli)
