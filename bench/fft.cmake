# The spectral core against FFTW's real-input transform with the same window and magnitude
# loops. The baseline's own loops get every optimisation the machine offers, so the ratio is
# not flattered; the bench is a developer tool and may assume AVX2.
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
add_executable(bench_fft ${CMAKE_CURRENT_SOURCE_DIR}/fft_bench.cpp)
target_compile_options(bench_fft PRIVATE -O3 -fno-math-errno -mavx2 -mfma)
target_link_libraries(bench_fft PRIVATE tonalyx_dsp benchmark::benchmark PkgConfig::FFTW3)
add_dependencies(benchmarks bench_fft)
