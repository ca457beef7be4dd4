# The window-close test speaks to the X server as a window manager does.
target_link_libraries(test_${room} PRIVATE X11)
