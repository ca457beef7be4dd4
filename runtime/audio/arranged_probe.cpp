// The Ogg probe of the arranged music. The system's stb_vorbis crashes on
// some damaged streams (it writes through the null pointer of a refused
// allocation, or frees a pointer it never allocated) instead of reporting
// them, and decodes others at a crawl. Before a track is opened for
// playing, a child process opens it and decodes its first
// OGG_PROBE_FRAMES within OGG_PROBE_SECONDS (a track plays 30 s in well
// under a second); a track that does not come through that whole is not
// played (FM plays instead), nor is one whose probe's status cannot be
// collected (a line says so). Where there is no fork the probe is skipped.
#include "runtime/audio/arranged_probe.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/audio/arranged.h"
#include "runtime/host/host_file.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace {

constexpr int OGG_PROBE_FRAMES = 30 * 44100;
constexpr unsigned OGG_PROBE_SECONDS = 5;

#ifndef _WIN32
// Present only under a sanitizer, which calls it when it ends a process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
#endif

bool probe_child_kept = false;

#ifndef _WIN32
// Opens the track and decodes its first OGG_PROBE_FRAMES; what every
// probe child does.
bool decodes_through(const char* path) {
    stb_vorbis* v = arranged_vorbis_open(path);
    if (!v) return false;
    short buffer[2 * 1024];
    for (int frames = 0; frames < OGG_PROBE_FRAMES;) {
        const int n = stb_vorbis_get_samples_short_interleaved(v, 2, buffer, 2 * 1024);
        if (n <= 0) break;
        frames += n;
    }
    stb_vorbis_close(v);
    return true;
}

// The child dies of a crash's signal itself: no crash handler of the
// parent (a sanitizer's or a fuzzer's) reports it as the parent's.
void become_probe_child() {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGPIPE}) signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
}

// The kept child: one process that probes track after track, told the
// paths over a socket and answering a byte each; a new one is started
// when it has died (the crash or the time limit of a probe) and after
// PROBES_PER_CHILD probes (the decoder leaks on some damaged streams).
constexpr int PROBES_PER_CHILD = 256;
struct {
    pid_t pid = -1;
    int socket = -1;
    int probes = 0;
} kept;

bool io_all(int fd, void* buf, size_t n, bool writing) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t k = writing ? send(fd, p, n, MSG_NOSIGNAL) : read(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

void end_kept_child() {
    if (kept.pid < 0) return;
    close(kept.socket);
    int status = 0;
    while (waitpid(kept.pid, &status, 0) < 0 && errno == EINTR) {
    }
    kept.pid = -1;
    kept.socket = -1;
}

[[noreturn]] void serve_probes(int fd) {
    become_probe_child();
    for (;;) {
        uint32_t length = 0;
        char path[4096];
        if (!io_all(fd, &length, sizeof length, false) || length >= sizeof path || !io_all(fd, path, length, false))
            _exit(0);
        path[length] = '\0';
        alarm(OGG_PROBE_SECONDS);
        char answer = decodes_through(path) ? 1 : 0;
        alarm(0);
        if (!io_all(fd, &answer, 1, true)) _exit(0);
    }
}

bool probe_in_kept_child(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= 4096) return false;
    if (kept.pid >= 0 && kept.probes >= PROBES_PER_CHILD) end_kept_child();
    if (kept.pid < 0) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            close(fds[0]);
            serve_probes(fds[1]);
        }
        close(fds[1]);
        kept.pid = pid;
        kept.socket = fds[0];
        kept.probes = 0;
    }
    ++kept.probes;
    uint32_t n = uint32_t(length);
    char answer = 0;
    if (io_all(kept.socket, &n, sizeof n, true) && io_all(kept.socket, const_cast<char*>(path), length, true) &&
        io_all(kept.socket, &answer, 1, false))
        return answer == 1;
    end_kept_child();  // it died on this track
    return false;
}
#endif

}  // namespace

stb_vorbis* arranged_vorbis_open(const char* path) {
    FILE* f = host_file_read(path);
    int error = 0;
    return f ? stb_vorbis_open_file(f, 1, &error, nullptr) : nullptr;  // the decoder closes f
}

bool arranged_ogg_survives_probe(const char* path) {
#ifdef _WIN32
    (void)path;
    return true;
#else
    if (probe_child_kept) return probe_in_kept_child(path);
    const pid_t pid = fork();
    if (pid < 0) return true;
    if (pid == 0) {
        become_probe_child();
        alarm(OGG_PROBE_SECONDS);
        _exit(decodes_through(path) ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        // Reaped by another (SIGCHLD ignored, which the program's start
        // undoes): the track is not known to be sound.
        std::fprintf(stderr,
                     "arranged music: cannot collect the status of the probe of %s: %s; the track is not played\n",
                     path, std::strerror(errno));
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

void arranged_probe_child_kept(bool on) {
    probe_child_kept = on;
#ifndef _WIN32
    if (!on) end_kept_child();
#endif
}
