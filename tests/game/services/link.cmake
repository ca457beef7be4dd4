# The tests of the start-up loading, the stage background, the backdrops
# and the text read folders that the game-folder generator writes.
add_dependencies(test_${room} vak-testgame)
