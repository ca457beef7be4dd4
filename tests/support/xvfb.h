// A private X server for end-to-end tests. Xvfb picks a free display number
// itself (-displayfd) by binding its socket, so servers starting side by side
// never get the same one; it listens on Linux's abstract socket only, so no
// server, starting or stopping, touches another's files under /tmp. The
// object is ready once the server has said its number: it accepts
// connections from then on.
#pragma once
#include <sys/types.h>

#include <string>

class Xvfb {
public:
    explicit Xvfb(const char* screen = "1400x1000x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    // Why the server did not start: what Xvfb printed, or what went wrong.
    const std::string& failure() const { return failure_; }
    // The server's process, which a test may end (a display going away
    // under its clients); the object still reaps it.
    pid_t pid() const { return pid_; }

private:
    void start(const char* screen);
    void stop();
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};
