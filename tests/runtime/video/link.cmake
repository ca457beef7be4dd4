# The sprite tests draw every sprite of a folder that vak-testgame writes.
add_dependencies(test_${room} vak-testgame)
