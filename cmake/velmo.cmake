# velmo_library(NAME SOURCES a.cpp a.h ... [PUBLIC deps ...] [PRIVATE deps ...]):
# a static library of the listed files of the calling folder; its headers are
# included as "<folder-from-top>/file.h". PUBLIC names the libraries that its
# headers include, PRIVATE those that only its sources use.
function(velmo_library name)
  cmake_parse_arguments(V "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${V_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${V_PUBLIC} PRIVATE ${V_PRIVATE})
endfunction()

# velmo_test(NAME SOURCES a_test.cpp ... DEPS a b ...): one GoogleTest program of
# the listed files, each test registered with CTest. The program's main is the
# shared one of tests/support, which also runs child processes.
function(velmo_test name)
  cmake_parse_arguments(V "" "" "SOURCES;DEPS" ${ARGN})
  # Without the Qt parts, tests of the Qt libraries are left out; with them,
  # a Qt warning fails the test that caused it (tests/support/qt).
  set(uses_qt OFF)
  foreach(dep ${V_DEPS})
    if(dep MATCHES "^(velmo_kit|velmo_app|velmo_setup|Qt6::.*)$")
      set(uses_qt ON)
    endif()
  endforeach()
  if(uses_qt AND NOT VELMO_WITH_GUI)
    return()
  endif()
  add_executable(test_${name} ${V_SOURCES})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE velmo_test_support ${V_DEPS})
  if(uses_qt)
    target_link_libraries(test_${name} PRIVATE velmo_test_qt_warnings)
  endif()
  # Where the sources and the built programs are, for tests that need them.
  target_compile_definitions(test_${name} PRIVATE VELMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                  VELMO_BIN_DIR="${VELMO_BIN_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
include(GoogleTest)
