# zel_discover_tests(<target> NOT_UNDER_SANITIZERS <gtest filter> <gtest_discover_tests options>...)
#
# gtest_discover_tests, with the cases that match the filter (gtest patterns
# joined by ':') labelled "no_sanitizer", which scripts/sanitize.sh leaves
# out. Each such case says beside it why it cannot run under the sanitizers.
# The options must not hold PROPERTIES or TEST_FILTER.
function(zel_discover_tests target)
  cmake_parse_arguments(Z "" "NOT_UNDER_SANITIZERS" "" ${ARGN})
  if(NOT Z_NOT_UNDER_SANITIZERS)
    message(FATAL_ERROR "zel_discover_tests(${target}): NOT_UNDER_SANITIZERS is missing")
  endif()
  gtest_discover_tests(${target} ${Z_UNPARSED_ARGUMENTS}
    TEST_FILTER "-${Z_NOT_UNDER_SANITIZERS}")
  gtest_discover_tests(${target} ${Z_UNPARSED_ARGUMENTS}
    TEST_FILTER "${Z_NOT_UNDER_SANITIZERS}"
    PROPERTIES LABELS no_sanitizer)
endfunction()
