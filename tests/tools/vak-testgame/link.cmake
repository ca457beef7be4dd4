# The tests read the folder back against the generator's own intentions
# (the notes it meant to write, the pictures it drew).
target_link_libraries(test_${room} PRIVATE vaktestgame)
add_dependencies(test_${room} vak-testgame)
