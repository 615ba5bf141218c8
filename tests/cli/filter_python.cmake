# tonalyx filter against independent scipy designs (butter, bessel, cheby1, band transforms,
# closed forms).
add_test(NAME cli_filter_scipy_reference
  COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/filter_reference.py $<TARGET_FILE:tonalyx>)
set_tests_properties(cli_filter_scipy_reference PROPERTIES LABELS "cli;python" TIMEOUT 600)
