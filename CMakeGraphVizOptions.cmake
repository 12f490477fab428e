# `cmake --graphviz=FILE BUILD_DIR` draws the library graph. The test executables are left
# out: each runs itself after its build to list its cases (gtest_discover_tests), which the
# graph would draw as a loop from the test to itself, though no library depends on a test.
set(GRAPHVIZ_IGNORE_TARGETS ".*_tests$")
