# The library choice dialog serves the binding.
target_link_libraries(tonalyx_display PUBLIC tonalyx_binding)
