# The sweep: a 31-step logarithmic sweep of 'tonalyx measure sweep' on the virtual bench against
# the floor its own settings set (settling plus recording time of every step).
if(TARGET tonalyx AND TARGET Varnel)
  add_executable(bench_sweep ${CMAKE_CURRENT_SOURCE_DIR}/sweep_bench.cpp)
  target_link_libraries(bench_sweep PRIVATE tonalyx_measure benchmark::benchmark)
  target_compile_definitions(bench_sweep PRIVATE TONALYX_CLI="$<TARGET_FILE:tonalyx>")
  add_dependencies(bench_sweep tonalyx Varnel)
  add_dependencies(benchmarks bench_sweep)
endif()
