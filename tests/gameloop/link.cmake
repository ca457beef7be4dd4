# The stage tests read the timeline back against the game-folder generator.
target_link_libraries(test_gameloop PRIVATE vaktestgame)
add_dependencies(test_gameloop vak-testgame)
