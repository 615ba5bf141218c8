# Reference checks of correction tables, sample files and block filtering against numpy/scipy.
add_executable(samplemem_ref_tool ${CMAKE_CURRENT_SOURCE_DIR}/tools/samplemem_ref_tool.cpp)
target_link_libraries(samplemem_ref_tool PRIVATE tonalyx_dsp)
foreach(check spline linear pcm eqrl)
  add_test(NAME dsp_corr_reference_${check}
           COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/corr_reference.py
                   $<TARGET_FILE:samplemem_ref_tool>
                   ${CMAKE_CURRENT_BINARY_DIR}/corr_reference/${check} ${check})
  set_tests_properties(dsp_corr_reference_${check} PROPERTIES LABELS "dsp;python")
endforeach()
