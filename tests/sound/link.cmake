# The song tests compare with the songs that the game-folder generator
# composes.
target_link_libraries(test_sound PRIVATE vaktestgame)
add_dependencies(test_sound vak-testgame)
