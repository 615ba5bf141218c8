# Output filter blocks (20 sections per channel, stereo) against a plain direct-form-I loop;
# prints the share of one core needed in real time at 192 kHz and the ratio.
add_executable(bench_filter_block ${CMAKE_CURRENT_SOURCE_DIR}/filter_block_bench.cpp)
target_link_libraries(bench_filter_block PRIVATE tonalyx_dsp benchmark::benchmark)
add_dependencies(benchmarks bench_filter_block)
