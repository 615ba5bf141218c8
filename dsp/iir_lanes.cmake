# The four-lane filter kernel: only this file gets AVX2 (not FMA, so that every lane keeps the
# bits of the scalar cascade); filterBlock4 picks it at run time when the processor has AVX2.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/iir_lanes_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma")
