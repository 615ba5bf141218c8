# tonalyx_add_unit_tests(<libs...>): every *_test.cpp of the calling folder and its subfolders
# becomes one GoogleTest executable linked with the given libraries (named <folder>_<file>);
# every *.cmake fragment of the folder is included (Python reference checks, extra labels).
# Naming: *_engine_test.cpp -> label engine (also run under ThreadSanitizer), *_gui_test.cpp ->
# label gui (left out of the sanitizer run).
function(tonalyx_add_unit_tests)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(target ${folder}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      TONALYX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TONALYX_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set(labels ${folder})
    # Files named *_engine_test.cpp drive threads and devices: labelled "engine" and also
    # built and run under ThreadSanitizer. *_gui_test.cpp need Qt Widgets (offscreen).
    if(name MATCHES "_engine_test$")
      list(APPEND labels engine)
      add_dependencies(engine_tests ${target})
    endif()
    if(name MATCHES "_gui_test$")
      list(APPEND labels gui)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
    # List-valued properties do not survive gtest_discover_tests' PROPERTIES; set them from a
    # file that CTest reads after the discovered tests (it sees their names in <target>_TESTS).
    set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_props.cmake)
    file(WRITE ${props}
      "if(${target}_TESTS)\n"
      "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
      "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;TONALYX_AUDIO=bench\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  endforeach()
endfunction()
