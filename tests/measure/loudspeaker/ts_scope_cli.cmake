# 'tonalyx measure ts' and 'tonalyx scope' end to end on the virtual bench.
if(TARGET Varnel AND TARGET tonalyx AND TARGET tonalyx_display)
  add_test(NAME measure_ts_scope_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_ts_scope_cli.py $<TARGET_FILE:tonalyx>)
  set_tests_properties(measure_ts_scope_bench PROPERTIES LABELS "cli;python" TIMEOUT 400)
endif()
