# The sound port of measure/core forwards to the program side of the sound library.
target_link_libraries(tonalyx_measure PUBLIC tonalyx_binding)
