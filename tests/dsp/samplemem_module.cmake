add_library(samplemem_test_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/samplemem_module.cpp)
target_link_libraries(samplemem_test_module PRIVATE tonalyx_dsp)
target_compile_definitions(dsp_samplemem_test PRIVATE
  TONALYX_SAMPLEMEM_MODULE="$<TARGET_FILE:samplemem_test_module>")
add_dependencies(dsp_samplemem_test samplemem_test_module)
target_link_libraries(dsp_samplemem_test PRIVATE ${CMAKE_DL_LIBS})
