# tonalyx filter --fixed: words against Python's rounding of the float design, within half an LSB.
add_test(NAME cli_filter_fixed_point_words
  COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/fixed_point_check.py $<TARGET_FILE:tonalyx>)
set_tests_properties(cli_filter_fixed_point_words PROPERTIES LABELS "cli;python" TIMEOUT 120)
