# Warning flags for our own code only: JUCE's module sources compile inside our
# targets and warn, so these go on our files, never on the whole target.
set(WQ10_WARNINGS -Wall -Wextra)
if(WQ10_WERROR)
  list(APPEND WQ10_WARNINGS -Werror)
endif()

function(wq10_warnings target)
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  foreach(_s IN LISTS _srcs)
    if(_s MATCHES "\\.(c|cc|cpp|cxx)$")
      set_property(SOURCE ${_s} DIRECTORY ${_dir} APPEND PROPERTY COMPILE_OPTIONS ${WQ10_WARNINGS})
    endif()
  endforeach()
endfunction()

# wq10_gtest(<name> LABELS <labels...> SOURCES <files...> LIBS <libs...>)
# One GoogleTest executable, registered with CTest test by test.
function(wq10_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  wq10_warnings(${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# The JUCE settings every target of ours shares (the plug-in's, minus what is its own).
set(WQ10_JUCE_DEFINITIONS
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1)

# A static library that compiles JUCE modules once: it takes the shared JUCE settings
# plus any given, and hands its headers and settings to whoever links it, so they are
# not compiled a second time.
function(wq10_juce_library target)
  target_compile_definitions(${target} PUBLIC ${WQ10_JUCE_DEFINITIONS} ${ARGN})
  target_include_directories(${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target} INTERFACE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
endfunction()

# wq10_window_tests(<target> LABEL <label> TIMEOUT <seconds>)
# Registers a GoogleTest program whose tests open windows on the shared Xvfb of
# tests/host: they wait for its start and hold its lock, so no two read pixels at once.
function(wq10_window_tests target)
  cmake_parse_arguments(W "" "LABEL;TIMEOUT" "" ${ARGN})
  include(GoogleTest)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS ${W_LABEL} TIMEOUT ${W_TIMEOUT} FIXTURES_REQUIRED wq10_xvfb RESOURCE_LOCK ${WQ10_XVFB_LOCK}
      ENVIRONMENT DISPLAY=${WQ10_XVFB_DISPLAY}
    DISCOVERY_TIMEOUT 60)
endfunction()

# wq10_host_window_test(<target> SOURCES <files...> [LIBS <libs...>])
# A host test program that loads the built bundle and drives its real window with XTest
# (tests/host-editor/XTools.cpp), saving window shots under its build folder. Label "host".
function(wq10_host_window_test target)
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  find_package(X11 REQUIRED)
  add_executable(${target} ${H_SOURCES} ${PROJECT_SOURCE_DIR}/tests/host-editor/XTools.cpp)
  target_link_libraries(${target} PRIVATE wq10_testhost wq10_testhost_main ${H_LIBS} GTest::gtest X11::X11 X11::Xtst)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE
    "WQ10_TEST_BUNDLE=\"$<GENEX_EVAL:$<TARGET_PROPERTY:WQ10_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\""
    "WQ10_SHOT_DIR=\"${CMAKE_CURRENT_BINARY_DIR}/shots\"")
  add_dependencies(${target} WQ10_VST3)
  wq10_warnings(${target})
  wq10_window_tests(${target} LABEL host TIMEOUT 600)
endfunction()
