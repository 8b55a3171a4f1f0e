# orvex_test(NAME SOURCES... LIBS ...): one GoogleTest binary, its cases registered with CTest.
function(orvex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# orvex_fuzzer(NAME SOURCES... LIBS ...): a libFuzzer target, only with ORVEX_FUZZ under clang.
function(orvex_fuzzer name)
  if(NOT ORVEX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # tests/fuzz/run_all.sh runs every target listed in <build>/fuzzers.txt.
  set_property(GLOBAL APPEND PROPERTY ORVEX_FUZZERS "$<TARGET_FILE:${name}>")
endfunction()
