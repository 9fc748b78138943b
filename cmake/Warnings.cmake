# Warnings apply to our own targets only; third-party headers come in as SYSTEM.
function(tornavel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Wcast-align)
  if(TORNAVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# One library per framework component: its sources are every .cpp in its folder.
# Usage: tornavel_component(name dir [PUBLIC libs...] [PRIVATE libs...])
function(tornavel_component name dir)
  cmake_parse_arguments(arg "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    # A component still being written: nothing to compile yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  tornavel_warnings(${name})
endfunction()

# A unit-test executable from every .cpp in a folder; one CTest entry per executable
# keeps the run lean (these tests need no display). A folder with a main.cpp brings its own main.
function(tornavel_unit_tests name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set(gtest GTest::gtest_main)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/main.cpp)
    set(gtest GTest::gtest)
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN} tornavel_test_support ${gtest})
  tornavel_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()

# GUI and end-to-end tests: every case in its own process, with its own time-out.
function(tornavel_gui_tests name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} tornavel_test_support GTest::gtest)
  tornavel_warnings(${name})
  gtest_discover_tests(${name} TEST_PREFIX "${name}." PROPERTIES LABELS gui TIMEOUT 120 DISCOVERY_TIMEOUT 60)
endfunction()
