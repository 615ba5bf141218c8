# The real audio path through a private PulseAudio server (label realaudio). Exit status 77 of
# the script (PulseAudio not installed) counts as skipped.
if(TARGET soundservice_portaudio_loopback_engine_test)
  add_test(NAME soundservice_portaudio_pulse_loopback
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-null-sink run --
                   $<TARGET_FILE:soundservice_portaudio_loopback_engine_test>)
  set_tests_properties(soundservice_portaudio_pulse_loopback PROPERTIES
    LABELS "soundservice;realaudio" SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE
    ENVIRONMENT "TONALYX_AUDIO=real")
endif()
