# The window-close test speaks to the X server as a window manager does,
# and looks at the window's connection to its X server or compositor.
target_link_libraries(test_${room} PRIVATE X11 wayland-client)
