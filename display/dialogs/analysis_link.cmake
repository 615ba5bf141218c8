# The analysis dialogs edit the analysis settings of the measurement layer.
target_link_libraries(tonalyx_display PUBLIC tonalyx_measure)
