# The power series end to end: 'tonalyx measure power' on the virtual bench against the closed
# forms of the bench's devices under test.
if(TARGET Varnel AND TARGET tonalyx)
  add_test(NAME measure_power_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_power.py $<TARGET_FILE:tonalyx>)
  set_tests_properties(measure_power_bench PROPERTIES LABELS "cli;python" TIMEOUT 300)
endif()
