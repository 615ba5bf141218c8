# MLS deconvolution: fast Hadamard transform against FFT cross-correlation.
add_executable(bench_mls_deconv ${CMAKE_CURRENT_SOURCE_DIR}/mls_deconv_bench.cpp)
target_link_libraries(bench_mls_deconv PRIVATE tonalyx_dsp benchmark::benchmark)
add_dependencies(benchmarks bench_mls_deconv)
