# The waterfall's frequency axis after a push against numpy, through a small probe tool.
if(TARGET tonalyx_display)
  add_executable(display_view3d_push_probe ${CMAKE_CURRENT_LIST_DIR}/push_probe.cpp)
  target_link_libraries(display_view3d_push_probe PRIVATE tonalyx_display)
  add_test(NAME display_view3d_push_numpy_reference
           COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/push_reference.py
                   $<TARGET_FILE:display_view3d_push_probe>)
  set_tests_properties(display_view3d_push_numpy_reference PROPERTIES
                       LABELS "display;python;gui" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
