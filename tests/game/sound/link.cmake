# The song tests compare with the songs that the game-folder generator
# composes.
target_link_libraries(test_${room} PRIVATE vaktestgame)
add_dependencies(test_${room} vak-testgame)
