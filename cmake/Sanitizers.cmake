# Sanitizer and fuzzing builds.
#
#   -DWQ10_SANITIZE=address,undefined   AddressSanitizer and UndefinedBehaviorSanitizer
#   -DWQ10_SANITIZE=thread              ThreadSanitizer
#   -DWQ10_FUZZ=ON                      libFuzzer harnesses in tests/fuzz (clang only)
#
# The flags go on everything compiled in this tree (our libraries, tests, benches and the
# JUCE module sources compiled into our targets), so a fault is caught wherever our code
# calls. Prebuilt system libraries (GoogleTest) stay uninstrumented, which both sanitizers
# accept. Any UBSan report aborts, so a test that trips one fails instead of printing.

set(WQ10_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread (empty: none)")
option(WQ10_FUZZ "Build the libFuzzer harnesses in tests/fuzz (needs clang)" OFF)

set(WQ10_FUZZ_ENABLED OFF)
if(WQ10_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "WQ10_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  set(WQ10_FUZZ_ENABLED ON)
  # A fuzzer without a memory checker finds only crashes; take ASan and UBSan unless told otherwise.
  if(NOT WQ10_SANITIZE)
    set(WQ10_SANITIZE "address,undefined" CACHE STRING "" FORCE)
  endif()
endif()

if(WQ10_SANITIZE)
  string(REPLACE " " "" _san "${WQ10_SANITIZE}")
  if(_san MATCHES "thread" AND _san MATCHES "address")
    message(FATAL_ERROR "WQ10_SANITIZE: thread cannot be combined with address")
  endif()
  set(_flags -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # clang's dynamic-type check (vptr) costs a fifth of the compile time of JUCE's large
  # sources and slows every virtual call; the CI time on two cores cannot spare it.
  if(_san MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND _flags -fno-sanitize=vptr)
  endif()
  add_compile_options(${_flags})
  add_link_options(-fsanitize=${_san})
  message(STATUS "WQ10: sanitizers ${_san}")
  # clang links its sanitizer runtimes into executables only: the plug-in bundle finds them in
  # the (instrumented) program that loads it, so JUCE's -Wl,--no-undefined must go from it.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    function(_wq10_sanitize_plugin_link)
      if(TARGET WQ10_VST3)
        get_target_property(_opts WQ10_VST3 LINK_OPTIONS)
        list(REMOVE_ITEM _opts "-Wl,--no-undefined")
        set_property(TARGET WQ10_VST3 PROPERTY LINK_OPTIONS ${_opts})
      endif()
    endfunction()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _wq10_sanitize_plugin_link)
  endif()
endif()

if(WQ10_FUZZ_ENABLED)
  # Coverage for every library the harnesses call into; only the harnesses link the fuzzer's main.
  # The list's hash goes into the flags, so editing the list rebuilds what it applies to.
  set(_ignore ${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-ignore.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ignore})
  file(MD5 ${_ignore} _ignore_hash)
  add_compile_options(-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=${_ignore})
  add_compile_definitions(WQ10_COVERAGE_IGNORE_${_ignore_hash})
  message(STATUS "WQ10: libFuzzer harnesses on")
endif()
