# The boot test runs the fuzz targets' machine beside the program's start.
target_sources(test_${room} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/fuzz_machine.cpp)
target_link_libraries(test_${room} PRIVATE vaktestgame)
