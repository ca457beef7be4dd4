/* A stand-in for the system's OpenGL library whose contexts cannot be
 * made, as on a display whose accelerated driver fails: everything else
 * comes from libGL, which it is linked to. SDL loads it in place of libGL
 * (SDL_OPENGL_LIBRARY) and asks it for its GLX functions through
 * glXGetProcAddressARB. */
#include <stddef.h>
#include <string.h>

typedef void (*Function)(void);

extern Function glXGetProcAddress(const unsigned char* name);

void* glXCreateContext(void* display, void* visual, void* share, int direct) {
    (void)display;
    (void)visual;
    (void)share;
    (void)direct;
    return NULL;
}

Function glXGetProcAddressARB(const unsigned char* name) {
    if (strcmp((const char*)name, "glXCreateContext") == 0) return (Function)glXCreateContext;
    if (strcmp((const char*)name, "glXCreateContextAttribsARB") == 0) return NULL;
    return glXGetProcAddress(name);
}
