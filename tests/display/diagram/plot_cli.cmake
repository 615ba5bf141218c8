# `tonalyx plot` end to end: a text curve into a PNG under build/screens, and a curve file with a
# hostile point count refused with exit status 1.
if(TARGET tonalyx AND TARGET tonalyx_display)
  add_test(NAME display_plot_cli_text
           COMMAND tonalyx plot ${CMAKE_CURRENT_LIST_DIR}/data/lowpass.txt --log-x --size 800x500
                   --out ${PROJECT_BINARY_DIR}/screens/plot_cli_lowpass.png)
  add_test(NAME display_plot_cli_curve_and_text
           COMMAND tonalyx plot ${CMAKE_CURRENT_LIST_DIR}/data/speaker.cur
                   ${CMAKE_CURRENT_LIST_DIR}/data/lowpass.txt
                   --out ${PROJECT_BINARY_DIR}/screens/plot_cli_curve_and_text.png)
  set_tests_properties(display_plot_cli_curve_and_text PROPERTIES
                       PASS_REGULAR_EXPRESSION "2 curve\\(s\\), 500 points")
  add_test(NAME display_plot_cli_refuses_bad_file
           COMMAND tonalyx plot ${CMAKE_CURRENT_LIST_DIR}/data/bad_samples.cur
                   --out ${CMAKE_CURRENT_BINARY_DIR}/bad.png)
  set_tests_properties(display_plot_cli_refuses_bad_file PROPERTIES
                       PASS_REGULAR_EXPRESSION "announces -5 points; a curve holds 1 to 4194304")
  set_tests_properties(display_plot_cli_text display_plot_cli_curve_and_text
                       display_plot_cli_refuses_bad_file PROPERTIES
                       LABELS "display;gui" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The diagram's own text export: every column a curve, named in the legend by its header.
if(TARGET tonalyx AND TARGET tonalyx_display)
  add_test(NAME display_plot_cli_export_columns
           COMMAND tonalyx plot ${CMAKE_CURRENT_LIST_DIR}/data/export_three.txt --log-x
                   --title "Line out, both channels"
                   --out ${PROJECT_BINARY_DIR}/screens/plot_cli_export_columns.png)
  set_tests_properties(display_plot_cli_export_columns PROPERTIES
                       PASS_REGULAR_EXPRESSION "3 curve\\(s\\), 120 points"
                       LABELS "display;gui" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
