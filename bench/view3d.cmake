# Waterfall paint (64 x 16384 points, 800 x 600) and push against naive baselines; prints the
# medians and ratios.
if(TARGET tonalyx_display)
  add_executable(bench_view3d ${CMAKE_CURRENT_SOURCE_DIR}/view3d_bench.cpp)
  target_link_libraries(bench_view3d PRIVATE tonalyx_display benchmark::benchmark)
  add_dependencies(benchmarks bench_view3d)
endif()
