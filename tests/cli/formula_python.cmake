# 'tonalyx generate --signal formula' checked against numpy's closed forms.
if(TARGET tonalyx)
  add_test(NAME cli_generate_formula
           COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/formula_check.py
                   $<TARGET_FILE:tonalyx> ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(cli_generate_formula PROPERTIES LABELS "cli;python")
endif()
