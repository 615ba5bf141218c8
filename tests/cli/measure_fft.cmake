# The live FFT measurement of the command line end to end on the virtual bench.
if(TARGET Varnel)
  add_test(NAME cli_measure_fft_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_measure_fft.py
            $<TARGET_FILE:tonalyx>)
  set_tests_properties(cli_measure_fft_bench PROPERTIES LABELS "cli;python" TIMEOUT 300)
endif()
