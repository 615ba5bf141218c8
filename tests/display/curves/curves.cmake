# Curve resampling, peak hold and the pixel axis against numpy, through a small probe tool.
if(TARGET tonalyx_display)
  add_executable(display_curve_probe ${CMAKE_CURRENT_LIST_DIR}/curve_probe.cpp)
  target_link_libraries(display_curve_probe PRIVATE tonalyx_display)
  add_test(NAME display_curve_numpy_reference
           COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/curve_reference.py
                   $<TARGET_FILE:display_curve_probe> ${CMAKE_CURRENT_BINARY_DIR}/curve_reference)
  set_tests_properties(display_curve_numpy_reference PROPERTIES LABELS "display;python")
endif()
