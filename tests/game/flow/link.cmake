# The stage tests read the timeline back against the game-folder generator.
target_link_libraries(test_${room} PRIVATE vaktestgame)
add_dependencies(test_${room} vak-testgame)
