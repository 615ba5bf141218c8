# Stand-in sound libraries for the binding tests: variants of one source, built as loadable
# modules into one folder the tests copy from.
set(TONALYX_FAKE_SOUND_DIR ${CMAKE_BINARY_DIR}/test-sound-libs)
function(tonalyx_fake_sound_library file description inputs outputs version init)
  string(MAKE_C_IDENTIFIER "fake_sound_${file}" target)
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_sound_library.cpp)
  target_link_libraries(${target} PRIVATE tonalyx_boundary)
  get_filename_component(stem ${file} NAME_WE)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${TONALYX_FAKE_SOUND_DIR})
  target_compile_definitions(${target} PRIVATE FAKE_DESCRIPTION="${description}"
    FAKE_FILE_NAME="${file}" FAKE_INPUTS=${inputs} FAKE_OUTPUTS=${outputs}
    FAKE_VERSION=${version} FAKE_INIT_RESULT=${init} ${ARGN})
  list(APPEND TONALYX_FAKE_SOUND_TARGETS ${target})
  set(TONALYX_FAKE_SOUND_TARGETS ${TONALYX_FAKE_SOUND_TARGETS} PARENT_SCOPE)
endfunction()

tonalyx_fake_sound_library(varnfake_a.so "Fake Sound A" 1 1 416 0)
tonalyx_fake_sound_library(VarnFake_B.so "Fake Sound B" 0 2 416 0)
tonalyx_fake_sound_library(varnfake_missing.so "Fake Sound Missing" 1 1 416 0
                           FAKE_OMIT_GETFUTUREPARA)
tonalyx_fake_sound_library(varnfake_nodevice.so "Fake Sound Mute" 0 0 416 0)
tonalyx_fake_sound_library(varnfake_old.so "Fake Sound Old" 1 1 415 0)
tonalyx_fake_sound_library(varnfake_broken.so "Fake Sound Broken" 1 1 416 3)

if(TARGET binding_binding_test)
  add_dependencies(binding_binding_test ${TONALYX_FAKE_SOUND_TARGETS})
  target_compile_definitions(binding_binding_test PRIVATE
    TONALYX_FAKE_SOUND_DIR="${TONALYX_FAKE_SOUND_DIR}")
endif()
