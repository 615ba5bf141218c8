# Devices by number or name, and how the results name them.
add_executable(cli_device_choice_test ${CMAKE_CURRENT_LIST_DIR}/device_choice_test.cpp)
target_link_libraries(cli_device_choice_test PRIVATE tonalyx_cli_sound GTest::gtest
                      GTest::gtest_main)
gtest_discover_tests(cli_device_choice_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli)
