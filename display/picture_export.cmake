# Printing and the JPEG metadata of exported pictures.
find_library(TONALYX_EXIV2_LIBRARY exiv2 REQUIRED)
target_link_libraries(tonalyx_display PUBLIC Qt6::PrintSupport ${TONALYX_EXIV2_LIBRARY})
