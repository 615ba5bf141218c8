# Hand-over of a live stereo spectrum frame into the diagram's curve slots: exchanging blocks
# against copying them; prints the medians and ratios.
if(TARGET tonalyx_display)
  add_executable(bench_hand_over ${CMAKE_CURRENT_SOURCE_DIR}/hand_over_bench.cpp)
  target_link_libraries(bench_hand_over PRIVATE tonalyx_display benchmark::benchmark)
  add_dependencies(benchmarks bench_hand_over)
endif()
