# The JSON of analyze and measure fft against each other on the virtual bench.
if(TARGET Varnel)
  add_test(NAME cli_result_keys_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_result_keys.py
            $<TARGET_FILE:tonalyx>)
  set_tests_properties(cli_result_keys_bench PROPERTIES LABELS "cli;python" TIMEOUT 300)
endif()
