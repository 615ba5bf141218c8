# The spectral routines against numpy's FFT and scipy's windows. The data files stay in the
# build folder.
add_executable(dsp_fft_dump ${CMAKE_CURRENT_SOURCE_DIR}/fft_dump.cpp)
target_link_libraries(dsp_fft_dump PRIVATE tonalyx_dsp)
add_test(NAME dsp_fft_numpy_reference
         COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/fft_reference.py
                 $<TARGET_FILE:dsp_fft_dump> ${CMAKE_CURRENT_BINARY_DIR}/fft_reference_data)
set_tests_properties(dsp_fft_numpy_reference PROPERTIES LABELS "dsp;python" TIMEOUT 300)
