// A private Wayland compositor for end-to-end tests: weston, with its X11
// back-end in a window of an X server of the test's own (its headless
// back-end offers no seat, and SDL 2.26's Wayland support faults while it
// starts on a compositor without one), the kiosk shell (no helper
// programs) and no settings file, listening on the socket "wl" in a
// runtime folder of its own. Ready once the socket is there.
#pragma once
#include <sys/types.h>

#include <string>

class Weston {
public:
    Weston(const std::string& x_display, const std::string& runtime_dir);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;
    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR for its clients.
    static constexpr const char* SOCKET = "wl";
    const std::string& runtime_dir() const { return runtime_dir_; }
    // The compositor's process, which a test may end; the object still
    // reaps it.
    pid_t pid() const { return pid_; }
    // Empty once it listens; else why it does not.
    const std::string& failure() const { return failure_; }

private:
    std::string runtime_dir_;
    pid_t pid_ = -1;
    std::string failure_;
};
