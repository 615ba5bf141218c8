# The container conversion runs over every sample of a live block at every frame; GCC's default
# at -O2 leaves its loops scalar (Clang vectorizes them as it is).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/engine/sample_runs.cpp
    PROPERTIES COMPILE_OPTIONS "-ftree-vectorize;-fvect-cost-model=dynamic")
endif()
