# Hostile files named on the command line (FIFOs, devices, endless lines, samples that are no
# numbers): each run of the built program ends in time with a message and bounded memory.
if(TARGET tonalyx)
  add_executable(cli_hostile_inputs_test ${CMAKE_CURRENT_LIST_DIR}/hostile_inputs_test.cpp)
  target_include_directories(cli_hostile_inputs_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(cli_hostile_inputs_test PRIVATE tonalyx_platform GTest::gtest
                        GTest::gtest_main)
  target_compile_definitions(cli_hostile_inputs_test PRIVATE
                             TONALYX_CLI="$<TARGET_FILE:tonalyx>")
  add_dependencies(cli_hostile_inputs_test tonalyx)
  if(TARGET Varnel)
    add_dependencies(cli_hostile_inputs_test Varnel)
  endif()
  gtest_discover_tests(cli_hostile_inputs_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli
                       TIMEOUT 300)
endif()
