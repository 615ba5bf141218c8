# The vector elementary functions come from the C library's vector math library; only their
# caller gets AVX2, and vector_math.cpp picks it at run time. Without that library the plain
# loop does the work.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/vector_math_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  find_library(TONALYX_MVEC mvec)
  if(TONALYX_MVEC)
    target_link_libraries(tonalyx_dsp PRIVATE ${TONALYX_MVEC})
    target_compile_definitions(tonalyx_dsp PRIVATE TONALYX_HAVE_MVEC)
  endif()
endif()
