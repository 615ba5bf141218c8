# The power series: a 6-step run of 'tonalyx measure power' on the virtual bench against its
# recording floor (steps times the one-shot recording of a step).
if(TARGET tonalyx AND TARGET Varnel)
  add_executable(bench_power ${CMAKE_CURRENT_SOURCE_DIR}/power_bench.cpp)
  target_link_libraries(bench_power PRIVATE benchmark::benchmark)
  target_compile_definitions(bench_power PRIVATE TONALYX_CLI="$<TARGET_FILE:tonalyx>")
  add_dependencies(bench_power tonalyx Varnel)
  add_dependencies(benchmarks bench_power)
endif()
