// A private X server for end-to-end tests: Xvfb picks a free display
// number itself (-displayfd), so tests running side by side never share
// one, and the object is ready once the server accepts connections.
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

private:
    void start(const char* screen);
    void stop();
    pid_t pid_ = -1;
    std::string display_;
};
