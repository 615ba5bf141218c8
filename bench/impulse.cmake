# Impulse responses: the log sweep's and the MLS's deconvolution against one FFT of the same
# length, and 'tonalyx measure ir --method logsweep' on the virtual bench against the sweep's
# length.
add_executable(bench_impulse ${CMAKE_CURRENT_SOURCE_DIR}/impulse_bench.cpp)
target_link_libraries(bench_impulse PRIVATE tonalyx_measure benchmark::benchmark)
add_dependencies(benchmarks bench_impulse)
if(TARGET tonalyx AND TARGET Varnel)
  target_compile_definitions(bench_impulse PRIVATE TONALYX_CLI="$<TARGET_FILE:tonalyx>")
  add_dependencies(bench_impulse tonalyx Varnel)
endif()
