# The AVX2/FMA transform kernels: only this file gets those instruction sets; the spectral
# routines pick it at run time when the processor has them.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/fft_kernels_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
