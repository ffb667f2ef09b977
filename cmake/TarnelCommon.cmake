# One interface target carries the language standard, the warnings and the Qt hygiene
# defines; every library and program links it instead of setting flags directory-wide.
add_library(tarnel_common INTERFACE)
add_library(Tarnel::common ALIAS tarnel_common)
target_compile_features(tarnel_common INTERFACE cxx_std_20)
option(TARNEL_WERROR "Treat warnings as errors" OFF)
if(MSVC)
  target_compile_options(tarnel_common INTERFACE /W4 /utf-8 $<$<BOOL:${TARNEL_WERROR}>:/WX>)
else()
  target_compile_options(tarnel_common INTERFACE -Wall -Wextra $<$<BOOL:${TARNEL_WERROR}>:-Werror>)
  # g++ 12 at -O3 reports overlapping copies inside std::string's own operator+ (a false
  # positive of its -Wrestrict, fixed in later releases).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tarnel_common INTERFACE -Wno-restrict)
  endif()
endif()
target_compile_definitions(tarnel_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_BEFORE=0x060000
  $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

option(TARNEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARNEL_SANITIZE AND NOT MSVC)
  target_compile_options(tarnel_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(tarnel_common INTERFACE -fsanitize=address,undefined)
endif()

# Tests find the third-party infobases through this variable; see .ci/run.
# Each test case is its own ctest entry, so that a failure names itself in CI's output. The
# cases are listed when ctest starts rather than after the build, so that a build never runs
# what it built (sanitizers, cross builds) and listing stays out of the build's time.
include(GoogleTest)
function(tarnel_add_gtest name)
  cmake_parse_arguments(T "GUI;SERIAL" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tarnel_common tarnel_test_support GTest::gtest
                                        GTest::gtest_main ${T_LIBS})
  set(props ENVIRONMENT "TARNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 600)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE tarnel_qt_test_support)
    # Widget tests run without a display, in CI and on a developer's machine alike. (A second
    # variable in ENVIRONMENT would not survive being passed through the discovery.)
    list(APPEND props ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  endif()
  if(T_SERIAL)
    # Timing-sensitive cases (a window manager's reaction) run alone, not beside a busy suite.
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  list(APPEND props ${T_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
