# The impulse response end to end: 'tonalyx measure ir' on the virtual bench against scipy's
# freqz of the bench's filter and the closed forms of its polynomial.
if(TARGET Varnel AND TARGET tonalyx)
  add_test(NAME measure_ir_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_ir.py $<TARGET_FILE:tonalyx>)
  set_tests_properties(measure_ir_bench PROPERTIES LABELS "cli;python" TIMEOUT 400)
endif()
# Windowing, echo gating and reverberation times against the bench's room.
if(TARGET Varnel AND TARGET tonalyx)
  add_test(NAME measure_ir_room
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_room.py $<TARGET_FILE:tonalyx>)
  set_tests_properties(measure_ir_room PROPERTIES LABELS "cli;python" TIMEOUT 300)
endif()
