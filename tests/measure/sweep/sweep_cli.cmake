# The sweep end to end: 'tonalyx measure sweep' on the virtual bench against scipy and the
# closed forms of the bench's devices under test.
if(TARGET Varnel AND TARGET tonalyx)
  add_test(NAME measure_sweep_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_sweep.py $<TARGET_FILE:tonalyx>)
  set_tests_properties(measure_sweep_bench PROPERTIES LABELS "cli;python" TIMEOUT 400)
endif()
