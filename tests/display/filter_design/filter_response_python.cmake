# The filter design window's response curves against scipy's sosfreqz of the chains' sections.
add_executable(display_filter_response_dump ${CMAKE_CURRENT_LIST_DIR}/filter_response_dump.cpp)
target_link_libraries(display_filter_response_dump PRIVATE tonalyx_display)
add_test(NAME display_filter_response_sosfreqz
  COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/filter_response_check.py
          $<TARGET_FILE:display_filter_response_dump>)
set_tests_properties(display_filter_response_sosfreqz PROPERTIES LABELS "display;python"
  TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
