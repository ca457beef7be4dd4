# The one-window test loads a stand-in OpenGL library whose contexts cannot
# be made, built here beside the system's libGL (libgl-dev).
add_library(vak_gl_without_contexts SHARED ${dir}/gl_without_contexts.c)
target_link_libraries(vak_gl_without_contexts PRIVATE GL)
add_dependencies(test_${room} vak_gl_without_contexts)
target_compile_definitions(test_${room} PRIVATE GL_WITHOUT_CONTEXTS="$<TARGET_FILE:vak_gl_without_contexts>")
