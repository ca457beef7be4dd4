# The one-window test loads a stand-in OpenGL library whose contexts cannot
# be made, built here beside the system's libGL (libgl-dev).
add_library(vak_gl_without_contexts SHARED ${dir}/gl_without_contexts.c)
target_link_libraries(vak_gl_without_contexts PRIVATE GL)
add_dependencies(test_${room} vak_gl_without_contexts)
target_compile_definitions(test_${room} PRIVATE GL_WITHOUT_CONTEXTS="$<TARGET_FILE:vak_gl_without_contexts>")

# The display watch's test loads a stand-in OpenGL and EGL library in which
# the display ends while a context is made.
add_library(vak_gl_display_ends SHARED ${dir}/gl_display_ends.c)
# SDL takes it for libEGL only if libEGL's functions are found through it.
target_link_options(vak_gl_display_ends PRIVATE LINKER:--no-as-needed)
target_link_libraries(vak_gl_display_ends PRIVATE GL EGL)
add_dependencies(test_${room} vak_gl_display_ends)
target_compile_definitions(test_${room} PRIVATE GL_DISPLAY_ENDS="$<TARGET_FILE:vak_gl_display_ends>")
