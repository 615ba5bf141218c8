# Output synthesis: one device buffer per signal kind against a plain sine loop.
add_executable(bench_out_synthesis ${CMAKE_CURRENT_SOURCE_DIR}/out_synthesis_bench.cpp)
target_link_libraries(bench_out_synthesis PRIVATE tonalyx_synth benchmark::benchmark)
add_dependencies(benchmarks bench_out_synthesis)
