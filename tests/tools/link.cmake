# The list of skipped tests is read on a ctest run of test_runtime_host's
# tests.
add_dependencies(test_${room} test_runtime_host)
