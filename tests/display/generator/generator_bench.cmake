# The generator dialog and the filter window against the built sound library on the bench.
if(TARGET display_generator_bench_gui_test AND TARGET Varnel)
  add_dependencies(display_generator_bench_gui_test Varnel)
  target_compile_definitions(display_generator_bench_gui_test PRIVATE
    VARNEL_LIBRARY_PATH="$<TARGET_FILE:Varnel>")
endif()
