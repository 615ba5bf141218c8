# The live-path test drives the sound library through the command line's session and runs the
# command line itself.
if(TARGET measure_live_path_engine_test AND TARGET tonalyx AND TARGET Varnel)
  pkg_check_modules(TONALYX_LIVE_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  target_link_libraries(measure_live_path_engine_test PRIVATE tonalyx_cli_sound
                        PkgConfig::TONALYX_LIVE_SNDFILE)
  target_compile_definitions(measure_live_path_engine_test PRIVATE
                             TONALYX_CLI="$<TARGET_FILE:tonalyx>")
  add_dependencies(measure_live_path_engine_test tonalyx Varnel)
endif()
