# The sound server's mixer against a private PulseAudio server (label realaudio). Exit status 77
# of the script (PulseAudio not installed) counts as skipped.
if(TARGET binding_pulse_mixer_test)
  pkg_check_modules(TONALYX_TEST_PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
  target_link_libraries(binding_pulse_mixer_test PRIVATE PkgConfig::TONALYX_TEST_PULSE_SIMPLE
                        Qt6::Core)
  add_test(NAME binding_pulse_mixer_server
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-null-sink run --
                   $<TARGET_FILE:binding_pulse_mixer_test>)
  set_tests_properties(binding_pulse_mixer_server PROPERTIES
    LABELS "binding;realaudio" SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
endif()
# The ALSA back-end on the sound server's ALSA control plugin: a real ALSA mixer without a card.
if(TARGET binding_alsa_mixer_test)
  target_link_libraries(binding_alsa_mixer_test PRIVATE Qt6::Core)
  add_test(NAME binding_alsa_mixer_server
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-null-sink run --
                   $<TARGET_FILE:binding_alsa_mixer_test> --gtest_filter=AlsaMixer.*)
  set_tests_properties(binding_alsa_mixer_server PROPERTIES
    LABELS "binding;realaudio" SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
endif()
