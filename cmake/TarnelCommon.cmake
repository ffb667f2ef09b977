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
function(tarnel_add_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tarnel_common GTest::gtest GTest::gtest_main ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(env "TARNEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(T_GUI)
    # Widget tests run without a display, in CI and on a developer's machine alike.
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
