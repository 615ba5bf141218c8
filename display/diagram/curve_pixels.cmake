# The vector version of the curve pixel mapping: AVX2 without FMA, so that every lane keeps the
# bits of the scalar loop; linearPixels picks it at run time when the processor has AVX2.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/diagram/curve_pixels_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma")
