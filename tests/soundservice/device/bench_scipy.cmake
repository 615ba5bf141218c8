# The bench's device under test against numpy/scipy (label python).
add_executable(soundservice_bench_render ${CMAKE_CURRENT_LIST_DIR}/bench_render_tool.cpp)
target_link_libraries(soundservice_bench_render PRIVATE tonalyx_sound)
add_test(NAME soundservice_bench_dut_scipy
         COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_bench_dut.py
                 $<TARGET_FILE:soundservice_bench_render>
                 ${PROJECT_SOURCE_DIR}/examples/bench/filters.ini
                 ${PROJECT_SOURCE_DIR}/examples/bench/wire.ini
                 ${CMAKE_CURRENT_LIST_DIR}/data/bench_chain.ini)
set_tests_properties(soundservice_bench_dut_scipy PROPERTIES LABELS "soundservice;python")
