/* A stand-in for the system's OpenGL library (GLX, for SDL's X11 driver)
 * and its EGL library (for SDL's Wayland driver) in which the display ends
 * while a window's context is being made: everything else comes from libGL
 * and libEGL, which it is linked to. SDL loads it in place of libGL
 * (SDL_OPENGL_LIBRARY) and of libEGL (SDL_VIDEO_EGL_DRIVER), and asks it
 * for its GLX functions through glXGetProcAddressARB, for EGL's own by
 * their names.
 *
 * Making a context, it appends the name of the function called to the file
 * VAK_GL_ENTERED and then does what VAK_GL_DOES says:
 *   wait          waits for ever;
 *   segv, bus, null, abort
 *                 once the display's connection has closed (the server
 *                 gone: process VAK_GL_SERVER, where the connection is not
 *                 known), faults (SIGSEGV: a write into a page that may not
 *                 be written; SIGBUS: a write into a file's mapping past
 *                 its end), returns no context, or aborts;
 *   end-segv, end-bus, end-abort
 *                 sends SIGTERM to the display server, process
 *                 VAK_GL_SERVER, and at once faults or aborts: as the
 *                 server shuts down, before its connections close. */
#define _GNU_SOURCE /* POLLRDHUP, memfd_create */
#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

typedef void (*Function)(void);

extern Function glXGetProcAddress(const unsigned char* name);

static void entered(const char* function) {
    const char* path = getenv("VAK_GL_ENTERED");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[80];
    const size_t n = strlen(function);
    memcpy(line, function, n);
    line[n] = '\n';
    ssize_t written = write(fd, line, n + 1);
    (void)written;
    close(fd);
}

/* What VAK_GL_DOES says, without "end-"; whether it begins with it goes
 * to `end`. */
static const char* what_it_does(int* end) {
    const char* named = getenv("VAK_GL_DOES");
    if (!named) named = "wait";
    *end = strncmp(named, "end-", 4) == 0;
    return *end ? named + 4 : named;
}

/* A fault that the kernel finds: `sig` SIGSEGV or SIGBUS. */
static void fault(int sig) {
    volatile char* page;
    if (sig == SIGSEGV) {
        page = mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else {
        const int empty = memfd_create("empty", MFD_CLOEXEC);
        page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, empty, 0);
    }
    if (page != MAP_FAILED) page[0] = 1;
}

static void end_server(void) {
    const char* pid = getenv("VAK_GL_SERVER");
    if (pid) kill((pid_t)atoi(pid), SIGTERM);
}

/* Waits until the server has closed its end of connection `fd`; for a
 * connection not known, until the server's process has ended (its
 * connections closed with it), looked at every millisecond. */
static void wait_for_close(int fd) {
    if (fd >= 0) {
        struct pollfd p = {fd, POLLRDHUP, 0};
        while (poll(&p, 1, -1) < 0 || !(p.revents & (POLLHUP | POLLERR | POLLRDHUP))) {
        }
        return;
    }
    const char* pid = getenv("VAK_GL_SERVER");
    char path[64] = "/proc/";
    strncat(path, pid ? pid : "0", 20);
    strcat(path, "/stat");
    for (;;) {
        char stat[256] = "";
        const int f = open(path, O_RDONLY | O_CLOEXEC);
        const ssize_t n = f >= 0 ? read(f, stat, sizeof stat - 1) : 0;
        if (f >= 0) close(f);
        /* "PID (NAME) STATE ...": a zombie, or gone. */
        const char* name_end = n > 0 ? strrchr(stat, ')') : NULL;
        if (!name_end || name_end[1] == '\0' || name_end[2] == 'Z' || name_end[2] == 'X') return;
        usleep(1000);
    }
}

/* What the display ending does to the context being made on connection
 * `fd` (-1 when it is not known); when it returns, no context. */
static void display_ends(const char* function, int fd) {
    entered(function);
    int end = 0;
    const char* does = what_it_does(&end);
    if (strcmp(does, "wait") == 0)
        for (;;) pause();
    if (end)
        end_server();
    else
        wait_for_close(fd);
    if (strcmp(does, "segv") == 0) fault(SIGSEGV);
    if (strcmp(does, "bus") == 0) fault(SIGBUS);
    if (strcmp(does, "abort") == 0) abort();
}

void* glXCreateContext(Display* display, void* visual, void* share, int direct) {
    (void)visual;
    (void)share;
    (void)direct;
    display_ends("glXCreateContext", ConnectionNumber(display));
    return NULL;
}

void* glXCreateNewContext(Display* display, void* config, int type, void* share, int direct) {
    (void)config;
    (void)type;
    (void)share;
    (void)direct;
    display_ends("glXCreateNewContext", ConnectionNumber(display));
    return NULL;
}

void* glXCreateContextAttribsARB(Display* display, void* config, void* share, int direct, const int* attributes) {
    (void)config;
    (void)share;
    (void)direct;
    (void)attributes;
    display_ends("glXCreateContextAttribsARB", ConnectionNumber(display));
    return NULL;
}

Function glXGetProcAddressARB(const unsigned char* name) {
    if (strcmp((const char*)name, "glXCreateContext") == 0) return (Function)glXCreateContext;
    if (strcmp((const char*)name, "glXCreateNewContext") == 0) return (Function)glXCreateNewContext;
    if (strcmp((const char*)name, "glXCreateContextAttribsARB") == 0) return (Function)glXCreateContextAttribsARB;
    return glXGetProcAddress(name);
}

EGLContext eglCreateContext(EGLDisplay display, EGLConfig config, EGLContext share, const EGLint* attributes) {
    (void)display;
    (void)config;
    (void)share;
    (void)attributes;
    display_ends("eglCreateContext", -1);
    return EGL_NO_CONTEXT;
}
