# The loudness table of the Sone unit ships beside the programs (made by scripts/make-sonecor
# from the ISO 226:2003 equal-loudness contours).
configure_file(${CMAKE_CURRENT_LIST_DIR}/sonecor.dpf ${CMAKE_BINARY_DIR}/bin/sonecor.dpf COPYONLY)
