# 'tonalyx analyze' against truths that numpy computes from the same signals.
if(TARGET tonalyx)
  foreach(check thd snr averages imd md wf units errors frequencies)
    add_test(NAME measure_analyze_${check}
             COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/analyze_check.py
                     $<TARGET_FILE:tonalyx> ${CMAKE_CURRENT_BINARY_DIR} ${check})
    set_tests_properties(measure_analyze_${check} PROPERTIES LABELS "measure;python")
  endforeach()
endif()
