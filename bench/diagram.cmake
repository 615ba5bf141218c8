# Diagram repaint and text export against a naive polyline through every point (1200 x 800
# QImage), and the live time diagram's hand-over and paint by the live entry against the copying
# one; prints the medians and ratios.
if(TARGET tonalyx_display)
  add_executable(bench_diagram ${CMAKE_CURRENT_SOURCE_DIR}/diagram_bench.cpp)
  target_link_libraries(bench_diagram PRIVATE tonalyx_display benchmark::benchmark)
  add_dependencies(benchmarks bench_diagram)
endif()
