# Build helpers shared by every subsystem.
#
#   wek_add_shared(<name> SOURCES ...)   a deliverable: <name>.so in build/bin, hidden
#                                         symbols, no undefined symbols
#   wek_add_static(<name> SOURCES ...)   a static library linked into deliverables
#   wek_add_gtest(<name> SOURCES ... LIBS ... [LOADS ...] [STRESS] [LIBRARY_PATH dir])
#                                         a GoogleTest program run by CTest; the macros
#                                         WEK_BIN_DIR, WEK_TEST_DIR and WEK_SOURCE_DIR name
#                                         the build's folders. LOADS names targets the test
#                                         only loads at run time (dlopen), so they are built
#                                         with it. STRESS marks a concurrency stress test:
#                                         label "stress", and a dependency of the target
#                                         wek_stress_tests, which the ThreadSanitizer build
#                                         builds and runs alone. LIBRARY_PATH names a
#                                         folder put first on LD_LIBRARY_PATH when it runs.
#                                         PROPERTIES: further CTest properties of every
#                                         test of the program (a fixture it requires).
#   wek_add_bench(<name> SOURCES ... LIBS ...)   a Google Benchmark program (WEK_BUILD_BENCH)
#   wek_add_fuzzer(<name> SOURCES ... LIBS ...)  a libFuzzer target (WEK_FUZZ, clang), a
#                                         dependency of the target wek_fuzzers

set(WEK_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(WEK_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
file(MAKE_DIRECTORY ${WEK_BIN_DIR} ${WEK_TEST_DIR})

set(WEK_WARNINGS -Wall -Wextra)

# WEK_SANITIZE: ON (or "address") for AddressSanitizer with UndefinedBehaviorSanitizer,
# "thread" for ThreadSanitizer. Every finding stops the program, so none passes as a warning.
if(WEK_SANITIZE STREQUAL "thread" AND NOT WEK_FUZZ)
  # Debug information as the build type gives it (the test build asks for line tables only).
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<NOT:$<CONFIG:Debug>>:-g>)
  add_link_options(-fsanitize=thread)
elseif(WEK_SANITIZE AND NOT WEK_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WEK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all $<$<NOT:$<CONFIG:RelWithDebInfo>>:-g>)
  add_link_options(-fsanitize=address,undefined)
endif()

if(NOT WEK_FUZZ AND NOT TARGET wek_stress_tests)
  add_custom_target(wek_stress_tests)
endif()
# The fuzz build makes only what its targets need.
if(WEK_FUZZ AND NOT TARGET wek_fuzzers)
  add_custom_target(wek_fuzzers)
endif()

function(_wek_common target)
  target_compile_options(${target} PRIVATE ${WEK_WARNINGS})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

function(wek_add_shared name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  _wek_common(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${WEK_BIN_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  if(NOT WEK_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${name} PUBLIC ${A_INCLUDES})
  endif()
endfunction()

function(wek_add_static name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  _wek_common(${name})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${name} PUBLIC ${A_INCLUDES})
  endif()
endfunction()

# Whether any of the libraries, followed through what they link, is a Qt module.
function(_wek_links_qt out)
  set(todo ${ARGN})
  set(seen "")
  set(found FALSE)
  while(todo AND NOT found)
    list(POP_FRONT todo lib)
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt6::")
      set(found TRUE)
    elseif(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
      if(deps)
        list(APPEND todo ${deps})
      endif()
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${lib} LINK_LIBRARIES)
        if(deps)
          list(APPEND todo ${deps})
        endif()
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# GoogleTest's headers are the heaviest part of most test sources: they are compiled once into
# a precompiled header that every test program reuses. A precompiled header is only valid for
# the code model it was built with, so programs built with Qt (which asks for position-independent
# code) share a second one. Qt's own headers stay out: their keyword macros would reach sources
# that include them later or never.
set(WEK_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <chrono> <cstdint> <filesystem> <functional>
  <memory> <string> <thread> <vector>)
function(_wek_test_pch_host out uses_qt)
  if(uses_qt)
    set(host wek_test_pch_qt)
  else()
    set(host wek_test_pch)
  endif()
  if(NOT TARGET ${host})
    add_executable(${host} ${PROJECT_SOURCE_DIR}/cmake/pch_host.cpp)
    target_compile_options(${host} PRIVATE ${WEK_WARNINGS})
    target_link_libraries(${host} PRIVATE GTest::gmock GTest::gtest)
    if(uses_qt)
      target_link_libraries(${host} PRIVATE Qt6::Core)
    endif()
    target_precompile_headers(${host} PRIVATE ${WEK_PCH_HEADERS})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

function(wek_add_gtest name)
  if(NOT WEK_BUILD_TESTS OR WEK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "STRESS" "LIBRARY_PATH" "SOURCES;LIBS;LOADS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${WEK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} wek_testsupport wek_testsupport_gtest wek_test_sanitizer_options
    wek_test_headless GTest::gmock GTest::gtest_main)
  _wek_links_qt(uses_qt ${A_LIBS})
  _wek_test_pch_host(pch_host ${uses_qt})
  target_precompile_headers(${name} REUSE_FROM ${pch_host})
  if(A_LOADS)
    add_dependencies(${name} ${A_LOADS})
  endif()
  set(props ENVIRONMENT "WEK_BIN_DIR=${WEK_BIN_DIR}")
  if(A_LIBRARY_PATH)
    # A folder searched first for the libraries the program loads by name (a test driver).
    list(APPEND props ENVIRONMENT_MODIFICATION "LD_LIBRARY_PATH=path_list_prepend:${A_LIBRARY_PATH}")
  endif()
  if(A_PROPERTIES)
    list(APPEND props ${A_PROPERTIES})
  endif()
  if(A_STRESS)
    list(APPEND props LABELS stress)
    add_dependencies(wek_stress_tests ${name})
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${WEK_TEST_DIR}
    BUILD_RPATH "${WEK_BIN_DIR}")
  # The folders are known when the test is built; only the deliverables' folder also goes
  # into the environment, for test helper programs the tests start.
  target_compile_definitions(${name} PRIVATE
    WEK_BIN_DIR="${WEK_BIN_DIR}" WEK_TEST_DIR="${WEK_TEST_DIR}" WEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${WEK_TEST_DIR}
    PROPERTIES ${props})
endfunction()

function(wek_add_bench name)
  if(NOT WEK_BUILD_BENCH OR WEK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${WEK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${WEK_BIN_DIR}")
endfunction()

function(wek_add_fuzzer name)
  if(NOT WEK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(wek_fuzzers ${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    BUILD_RPATH "${WEK_BIN_DIR}")
endfunction()
