# The sound-device commands end to end: against the virtual bench, and through a private
# PulseAudio server with PortAudio's ALSA device 'pulse' (label realaudio).
if(TARGET Varnel)
  add_test(NAME cli_sound_commands_bench
    COMMAND ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_sound_commands.py
            $<TARGET_FILE:tonalyx> bench)
  set_tests_properties(cli_sound_commands_bench PROPERTIES LABELS "cli;python" TIMEOUT 300)

  add_test(NAME cli_sound_commands_pulse
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-null-sink run --
            ${TONALYX_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_sound_commands.py
            $<TARGET_FILE:tonalyx> pulse)
  # 77: PulseAudio is not installed on this machine.
  set_tests_properties(cli_sound_commands_pulse PROPERTIES LABELS "cli;realaudio" TIMEOUT 300
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)

  # The same loopback through a JACK server (dummy driver, private server name).
  add_test(NAME cli_sound_commands_jack
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/jack_loopback.sh $<TARGET_FILE:tonalyx> ${TONALYX_PYTHON})
  # 77: jackd is not installed on this machine.
  set_tests_properties(cli_sound_commands_jack PROPERTIES LABELS "cli;realaudio" TIMEOUT 120
                       SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
