# The library choice dialog is shown with stand-in libraries built by the binding tests.
if(TARGET display_sel_sound_dll_gui_test)
  add_dependencies(display_sel_sound_dll_gui_test fake_sound_varnfake_a_so fake_sound_VarnFake_B_so)
  target_compile_definitions(display_sel_sound_dll_gui_test PRIVATE
    TONALYX_FAKE_SOUND_DIR="${CMAKE_BINARY_DIR}/test-sound-libs")
endif()
