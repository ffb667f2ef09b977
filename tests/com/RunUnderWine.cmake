# Cross-compiles tests/com/cross (the automation library with its COM client and the COM
# test) with mingw-w64 and runs the test under Wine in a prefix of its own below WORK_DIR.
# Run by ctest as `cmake -P`; says "SKIPPED" when the toolchain or Wine is missing.

function(skip why)
  message(NOTICE "com_tests_wine: SKIPPED: ${why}")
endfunction()

# The posix thread model: the library's std::mutex needs it.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
find_program(MINGW_CC NAMES x86_64-w64-mingw32-gcc-posix)
find_program(WINE NAMES wine wine64 PATHS /usr/lib/wine)
find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine)
set(GTEST_SOURCE /usr/src/googletest/googletest)
if(NOT MINGW_CXX OR NOT MINGW_CC)
  skip("x86_64-w64-mingw32-g++-posix not found (Debian package g++-mingw-w64-x86-64)")
  return()
endif()
if(NOT WINE)
  skip("wine not found (Debian packages wine64 and wine)")
  return()
endif()
if(NOT EXISTS ${GTEST_SOURCE}/CMakeLists.txt)
  skip("GoogleTest sources not found at ${GTEST_SOURCE} (Debian package libgtest-dev)")
  return()
endif()

# Nothing of the host build's flags (sanitizers above all) belongs in a Windows binary.
foreach(var CXXFLAGS CPPFLAGS LDFLAGS CXX CC)
  unset(ENV{${var}})
endforeach()

set(build ${WORK_DIR}/cross)
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
set(makeProgram)
if(MAKE_PROGRAM)
  set(makeProgram -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${TARNEL_SOURCE_DIR}/tests/com/cross -B ${build} -G ${GENERATOR}
          ${makeProgram}
          -DCMAKE_TOOLCHAIN_FILE=${TARNEL_SOURCE_DIR}/tests/com/cross/mingw-w64.cmake
          -DCMAKE_CXX_COMPILER=${MINGW_CXX}
          -DCMAKE_C_COMPILER=${MINGW_CC}
          -DCMAKE_BUILD_TYPE=Release
          -DTARNEL_SOURCE_DIR=${TARNEL_SOURCE_DIR}
          -DTARNEL_WERROR=${TARNEL_WERROR}
          -DGTEST_SOURCE=${GTEST_SOURCE}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "com_tests_wine: configuring the cross build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "com_tests_wine: the cross build failed")
endif()

# A prefix whose making was cut short is made again; Wine writes system.reg last.
set(prefix ${WORK_DIR}/wineprefix)
if(EXISTS ${prefix} AND NOT EXISTS ${prefix}/system.reg)
  file(REMOVE_RECURSE ${prefix})
endif()
set(ENV{WINEPREFIX} ${prefix})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko download prompts while the prefix is made, and no windows.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
string(TIMESTAMP started "%s")
execute_process(COMMAND ${WINE} ${build}/com_tests.exe RESULT_VARIABLE rc TIMEOUT 900)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "com_tests_wine: ran under Wine in ${seconds} s")
# Let this prefix's server go before ctest collects the output.
if(WINESERVER)
  execute_process(COMMAND ${WINESERVER} -w TIMEOUT 60)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "com_tests_wine: the test failed under Wine (${rc})")
endif()
