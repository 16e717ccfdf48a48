# One static library per folder of src/: every .cpp of the folder, our warnings as errors.
function(kestrovane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest executable per folder of tests/ (test_<folder>), registered with CTest. The
# folder's *_udev_test.cpp run against umockdev testbeds and need umockdev's preload: they make
# test_<folder>_udev, whose main runs itself under the preload, so that no other suite does.
function(kestrovane_test_suite folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB udev_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_udev_test.cpp)
  if(udev_sources)
    list(REMOVE_ITEM sources ${udev_sources})
    kestrovane_test_executable(test_${folder}_udev "${udev_sources}" ${ARG_DEPS} kestrovane_umockdev_support)
  endif()
  if(sources)
    kestrovane_test_executable(test_${folder} "${sources}" ${ARG_DEPS} GTest::gtest_main)
  endif()
endfunction()

function(kestrovane_test_executable name sources)
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(${name} PRIVATE ${ARGN} kestrovane_test_support GTest::gmock GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
