# Filter blocks and the output hook against scipy's sosfilt, through a small probe tool.
add_executable(dsp_filter_probe ${CMAKE_CURRENT_LIST_DIR}/filter_probe.cpp)
target_link_libraries(dsp_filter_probe PRIVATE tonalyx_dsp)
add_test(NAME dsp_filter_block_sosfilt
  COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/filter_block_reference.py
          $<TARGET_FILE:dsp_filter_probe> $<TARGET_FILE:tonalyx>)
set_tests_properties(dsp_filter_block_sosfilt PROPERTIES LABELS "dsp;python" TIMEOUT 300)
