# 'tonalyx generate' output checked against closed forms and numpy/scipy estimates.
if(TARGET tonalyx)
  foreach(check sine white triangle pink mls dual_burst errors)
    add_test(NAME cli_generate_${check}
             COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/generate_check.py
                     $<TARGET_FILE:tonalyx> ${CMAKE_CURRENT_BINARY_DIR} ${check})
    set_tests_properties(cli_generate_${check} PROPERTIES LABELS "cli;python")
  endforeach()
endif()
