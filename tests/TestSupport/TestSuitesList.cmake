# Run by CTest (from a test program's include file, see TestSuites.cmake): lists the program's tests and writes the
# CTest registration of its suites to ${suite_list}. Given: suite_program, suite_list, suite_each and suite_serial
# (suite regexes joined by |: suites registered test by test, suites that run alone), suite_properties (CMake
# arguments), suite_timeout and suite_test_timeout (seconds).
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
          ${suite_program} --gtest_list_tests
  TIMEOUT 120 RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  string(REPLACE "\n" "\n    " output "${output}${errors}")
  message(FATAL_ERROR "Listing the tests of ${suite_program} failed (${result}):\n    ${output}")
endif()

# The listing: "Suite." lines, each followed by "  Test" lines; a parameter's or a type's comment after "#".
string(REGEX REPLACE "[ ]*#[^\n]*" "" output "${output}")
string(REPLACE ";" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(suite "")
set(tests "")
macro(suite_flush)
  if(suite AND tests AND NOT suite MATCHES "^DISABLED_")
    set(properties "${suite_properties}")
    if(suite_serial AND suite MATCHES "^(${suite_serial})$")
      string(APPEND properties " RUN_SERIAL TRUE")
    endif()
    if(suite_each AND suite MATCHES "^(${suite_each})$")
      foreach(test ${tests})
        string(APPEND script "add_test([==[${suite}.${test}]==] [==[${suite_program}]==] "
          "[==[--gtest_filter=${suite}.${test}]==] --gtest_also_run_disabled_tests)\n"
          "set_tests_properties([==[${suite}.${test}]==] PROPERTIES ${properties} "
          "TIMEOUT ${suite_test_timeout} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
        if(test MATCHES "^DISABLED_")
          string(APPEND script "set_tests_properties([==[${suite}.${test}]==] PROPERTIES DISABLED TRUE)\n")
        endif()
      endforeach()
    else()
      string(APPEND script "add_test([==[${suite}]==] [==[${suite_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES ${properties} TIMEOUT ${suite_timeout})\n")
    endif()
  endif()
  set(tests "")
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
    set(next "${CMAKE_MATCH_1}")
    suite_flush()
    set(suite "${next}")
  elseif(line MATCHES "^  ([A-Za-z_0-9/]+)$")
    list(APPEND tests "${CMAKE_MATCH_1}")
  endif()
endforeach()
suite_flush()
file(WRITE "${suite_list}" "${script}")
