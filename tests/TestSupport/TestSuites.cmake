# Test registration: each test suite of a test program is one CTest test, run as one process
# (`--gtest_filter=Suite.*`). Starting a test process (loading the sanitized shared runtime, the leak scan at exit)
# costs about half a CPU-second, which per test was a third of the whole run; per suite it is paid a few hundred
# times instead of over a thousand. `ctest -R Suite` runs a suite; a single test runs through the program itself
# (`test_Folder --gtest_filter=Suite.Test`). Each test keeps its own time limit inside the process (TestMain.cpp),
# so a hang still fails within that limit and is named.
#
#   tessara_suite_tests(<target> [TIMEOUT <seconds>] [SERIAL <suite regex>...] [PROPERTIES <name> <value>...])
#
# TIMEOUT: a suite's own limit (a single test's is the per-test limit). SERIAL: suites that run alone (RUN_SERIAL). The tests are listed from the program when
# CTest starts and the program is newer than the last listing.
#
# The suites below are registered test by test instead: each of their tests runs long or mostly waits, so CTest
# spreads them over its jobs, and one suite process would run longer than the single-test limit.
set(TESSARA_EACH_SUITES
  # The builtin fuzz: each shard runs for its time budget.
  "Shards/BuiltinFuzz"
  # Loopback peers, relays and thousands of clients: mostly waiting on the network and on timers.
  NetworkTest
  # The toolkit at its limits (deep trees, huge windows and lists), several of ten seconds or more each.
  Limits
  # Each shader text drawn as machine code and step by step, with every filter and addressing: seconds each.
  "EveryText/ShaderMachineCodeTexts"
  # The 9 x 9 loop's and the unsharp pass's row windows, a case a test: each makes the pass's code anew, up to half a minute on busy cores.
  "LoopReads/ShaderMachineCodeLoopWindows"
  # Each post-process pass of the benchmarks' corpus drawn as machine code and step by step: up to a minute each
  # under the sanitizers (its code made in pieces for every list the draws meet).
  "Corpus/ShaderPasses"
  # Text builtins growing texts to 64 MB and past, and JSON texts written to their 64 MB: each case copies and
  # scans hundreds of megabytes.
  "LongTexts/MathBuiltinsLongText"
  "LongTexts/JsonBuiltinsLongText"
  # Hostile shader texts through the compile child, and the child killed and replaced: tens of seconds each on two
  # busy cores, over a minute as one suite.
  ShaderLimits)
# The suites below are registered as several CTest tests of one program each, "Suite:N" N of them (gtest's sharding:
# test k of the suite's tests goes to shard k mod N, named "Suite/shardK"): each of their tests is short, but the
# whole suite passed a minute on two busy cores, where CTest's limit is close. A suite that runs alone (SERIAL) runs
# its shards one at a time.
set(TESSARA_SHARDED_SUITES
  # Every math builtin over tables of cases and the sweeps the suite checks in samples.
  "MathBuiltins:2"
  # The editor drawn and driven on a display, several seconds a test (up to half a minute on busy cores): one a shard.
  "EditorOnDisplay:8"
  # The runner program started end to end, a few seconds each.
  "ProgramTest:4"
  # Games drawing through shaders, the JSON builtins at their size limits, the shader math library's precision
  # sweeps, the script standard library: each a minute or more of a two-core run as one suite.
  "ShaderGame:5"
  "JsonBuiltins:3"
  "ShaderMath:3"
  "JSStandard:4"
  # Shaders as machine code against the step-by-step run, each test drawing several programs whose code is made
  # on every core: four minutes and more as one suite on two busy cores.
  "ShaderMachineCode:12")
set(TESSARA_SUITE_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(tessara_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "SERIAL;PROPERTIES")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${TESSARA_SUITE_TIMEOUT})
  endif()
  # The properties as CMake arguments, each value in brackets (they hold semicolons).
  set(props "WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]")
  list(LENGTH arg_PROPERTIES n)
  set(i 0)
  while(i LESS n)
    list(GET arg_PROPERTIES ${i} key)
    math(EXPR j "${i} + 1")
    list(GET arg_PROPERTIES ${j} value)
    string(APPEND props " ${key} [==[${value}]==]")
    math(EXPR i "${i} + 2")
  endwhile()
  string(REPLACE ";" "|" each "${TESSARA_EACH_SUITES}")
  string(REPLACE ";" "|" serial "${arg_SERIAL}")
  string(REPLACE ";" "|" sharded "${TESSARA_SHARDED_SUITES}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(suite_program [==[$<TARGET_FILE:${target}>]==])
set(suite_list [==[${list_file}]==])
if(EXISTS \"\${suite_program}\")
  if(NOT EXISTS \"\${suite_list}\" OR NOT \"\${suite_list}\" IS_NEWER_THAN \"\${suite_program}\" OR
     NOT \"\${suite_list}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"\${suite_list}\" IS_NEWER_THAN [==[${TESSARA_SUITE_LIST_SCRIPT}]==])
    set(suite_each [==[${each}]==])
    set(suite_serial [==[${serial}]==])
    set(suite_sharded [==[${sharded}]==])
    set(suite_properties [===[${props}]===])
    set(suite_timeout ${arg_TIMEOUT})
    set(suite_test_timeout ${TESSARA_TEST_TIMEOUT})
    include([==[${TESSARA_SUITE_LIST_SCRIPT}]==])
  endif()
  include(\"\${suite_list}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
