# The loudspeaker report prints through the print dialog (to a printer or a PDF file).
target_link_libraries(tonalyx_display PUBLIC Qt6::PrintSupport)
