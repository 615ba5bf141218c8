# The help pages ship beside the program: copied into the build tree's help folder, and the
# source tree's copy is the last place looked at.
target_compile_definitions(tonalyx_display PRIVATE
  TONALYX_HELP_SOURCE_DIR="${PROJECT_SOURCE_DIR}/help")
file(GLOB TONALYX_HELP_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/help/*.html
     ${PROJECT_SOURCE_DIR}/help/*.css)
file(COPY ${TONALYX_HELP_PAGES} DESTINATION ${CMAKE_BINARY_DIR}/help)
file(GLOB TONALYX_HELP_PAGES_DE CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/help/de/*.html)
file(COPY ${TONALYX_HELP_PAGES_DE} DESTINATION ${CMAKE_BINARY_DIR}/help/de)
