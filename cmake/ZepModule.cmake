# zep_add_library(NAME <target> [OUTPUT <file name without .so>] EXPORTS <version script>
#                 SOURCES ... [LIBS ...])
# A deliverable: hidden visibility, a version script that exports exactly the suite's names,
# and $ORIGIN as run path, so that no two deliverables ever share one copy of their globals.
function(zep_add_library)
  cmake_parse_arguments(Z "" "NAME;OUTPUT;EXPORTS" "SOURCES;LIBS" ${ARGN})
  add_library(${Z_NAME} SHARED ${Z_SOURCES})
  set_target_properties(${Z_NAME} PROPERTIES PREFIX "")
  if(Z_OUTPUT)
    set_target_properties(${Z_NAME} PROPERTIES OUTPUT_NAME ${Z_OUTPUT})
  endif()
  if(Z_EXPORTS)
    target_link_options(${Z_NAME} PRIVATE
      "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${Z_EXPORTS}" ${ZEP_NO_UNDEFINED})
    set_property(TARGET ${Z_NAME} APPEND PROPERTY LINK_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${Z_EXPORTS})
  endif()
  # The layer comes after the static archives, which need it too.
  target_link_libraries(${Z_NAME} PRIVATE ${Z_LIBS} zepplat)
  set_property(GLOBAL APPEND PROPERTY ZEP_INSTALLED_TARGETS ${Z_NAME})
endfunction()

# zep_add_program(NAME <target> SOURCES ... [LIBS ...])
# A program of the suite that runs on the device (named as on the device, without .exe); it is
# installed into the device's program folder with the deliverables.
function(zep_add_program)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${Z_NAME} ${Z_SOURCES})
  target_link_libraries(${Z_NAME} PRIVATE ${Z_LIBS} zepplat)
  set_property(GLOBAL APPEND PROPERTY ZEP_INSTALLED_TARGETS ${Z_NAME})
endfunction()

# The files `./zep device install` copies into a device (bin/installed-files.txt): the layer, every
# deliverable and every program; tests, test helpers and developer tools stay out.
function(_zep_write_installed_files)
  get_property(targets GLOBAL PROPERTY ZEP_INSTALLED_TARGETS)
  set(content "$<TARGET_FILE_NAME:zepplat>\n")
  foreach(t IN LISTS targets)
    string(APPEND content "$<TARGET_FILE_NAME:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${ZEP_OUT}/installed-files.txt CONTENT "${content}")
endfunction()
cmake_language(DEFER CALL _zep_write_installed_files)

# zep_add_test(NAME <target> SOURCES ... [LIBS ...])
# One GoogleTest program; every case is registered with CTest.
function(zep_add_test)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZEP_TESTS)
    # Still a target, so that a test's own settings after this call stay valid; never built.
    add_executable(${Z_NAME} EXCLUDE_FROM_ALL ${Z_SOURCES})
    return()
  endif()
  add_executable(${Z_NAME} ${Z_SOURCES})
  target_link_libraries(${Z_NAME} PRIVATE zepplat ${Z_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${Z_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/platform/testing)
  gtest_discover_tests(${Z_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZEP_TEST_BIN=${ZEP_OUT}")
endfunction()

# zep_add_fuzzer(NAME fuzz_<name> SOURCES ... [LIBS ...]): a libFuzzer target (fuzz preset).
function(zep_add_fuzzer)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${Z_NAME} ${Z_SOURCES})
  target_link_options(${Z_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${Z_NAME} PRIVATE zepplat ${Z_LIBS})
  target_include_directories(${Z_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/platform/testing)
endfunction()

# zep_add_bench(NAME bench_<name> SOURCES ... [LIBS ...]): a Google Benchmark program.
function(zep_add_bench)
  if(ZEP_FUZZ)
    return()
  endif()
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${Z_NAME} ${Z_SOURCES})
  target_link_libraries(${Z_NAME} PRIVATE zepplat ${Z_LIBS} benchmark::benchmark)
  target_include_directories(${Z_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/platform/testing)
endfunction()

# zep_add_subfolders(): every subfolder of the calling folder that has a CMakeLists.txt joins the
# build, in name order.
function(zep_add_subfolders)
  file(GLOB parts LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT parts)
  foreach(part IN LISTS parts)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${part} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/CMakeLists.txt)
      add_subdirectory(${part})
    endif()
  endforeach()
endfunction()
