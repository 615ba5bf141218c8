# The oscilloscope's frame (trigger, cut, scale, paint at 500 x 256) against the 100 ms frame
# interval, and the loudspeaker computation on a 1000-point curve; prints medians and ratios.
if(TARGET tonalyx_display)
  add_executable(bench_scope_tsp ${CMAKE_CURRENT_SOURCE_DIR}/scope_tsp_bench.cpp)
  target_link_libraries(bench_scope_tsp PRIVATE tonalyx_display benchmark::benchmark)
  add_dependencies(benchmarks bench_scope_tsp)
endif()
