# Spectrum analysis results: one pass over a stereo spectrum against a single plain pass over
# its bins, and wow and flutter against a plain biquad loop over the same samples.
add_executable(bench_analysis ${CMAKE_CURRENT_SOURCE_DIR}/analysis_bench.cpp)
target_link_libraries(bench_analysis PRIVATE tonalyx_measure benchmark::benchmark)
add_dependencies(benchmarks bench_analysis)
