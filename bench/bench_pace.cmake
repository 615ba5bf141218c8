# The virtual bench's real-time pace against a plain one-second sleep.
add_executable(bench_bench_pace ${CMAKE_CURRENT_SOURCE_DIR}/bench_pace_bench.cpp)
target_link_libraries(bench_bench_pace PRIVATE tonalyx_sound benchmark::benchmark)
add_dependencies(benchmarks bench_bench_pace)
