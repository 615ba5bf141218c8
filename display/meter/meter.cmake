# The level meter is the measurements' level sink (measure/core/sinks.h).
target_link_libraries(tonalyx_display PUBLIC tonalyx_measure)
