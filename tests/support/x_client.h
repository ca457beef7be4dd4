// A test's own connection to its X server (Xvfb, no window manager: the
// program's windows are the root's children), through XCB. The error of a
// request comes back with its answer, so a window that goes away while the
// test looks at it is only a window that is gone; Xlib's default error
// handler, which xdotool and xwininfo keep, ends the whole tool on it
// (BadWindow). Every answer is waited for with a deadline, and nothing here
// grabs the server: pictures are read with GetImage alone.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/waits.h"

struct xcb_connection_t;

// What a window shows, 8-bit RGB from the top row down.
struct WindowPicture {
    int w = 0, h = 0;
    std::string rgb;
    bool empty() const { return rgb.empty(); }
    // "r,g,b" at (x, y); "" outside the picture.
    std::string at(int x, int y) const;
};

// What happened to a top-level window (a child of the root), as the
// server told the test's connection.
struct TopLevelEvent {
    enum Kind { CREATED, MAPPED } kind;
    uint32_t window = 0;
    int w = 0, h = 0;  // its size, for CREATED
};

// What a window must show before a test takes it as ready, and the words
// that say so in a failure.
struct Showing {
    std::string what;
    std::function<bool(const WindowPicture&)> holds;
};

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The window titled exactly `title` once it is viewable, shows what
    // `showing` asks (when it asks anything) and has the input focus: the
    // one lookup of every windowed test. A program may make and destroy
    // windows while it starts (SDL's OpenGL probes a small window of its
    // own); only the deadline ends the search. 0, after a failure that
    // says what was waited for, when that did not come within `seconds`.
    uint32_t window_titled(const std::string& title, const Showing& showing = {}, double seconds = HANG_S);

    // The viewable top-level windows titled exactly `title`, topmost first.
    std::vector<uint32_t> windows(const std::string& title);
    // Gives `window` the input focus; true once the server says it has it.
    bool focus(uint32_t window);
    // What `window` shows; empty when it is gone or not viewable.
    WindowPicture picture(uint32_t window);

    // From now on the connection keeps what happens to the root's
    // children (the windows a program makes and shows), in the server's
    // order; a test calls it before it starts the program.
    void watch_top_level();
    // What happened to them since watch_top_level, up to this call: every
    // event the server sent before it answers a question asked here.
    std::vector<TopLevelEvent> top_level_events();

    // One key of a sequence that type() sends: an X keysym (XK_Down is
    // 0xff54), down or up, and the milliseconds that the server waits
    // before it takes it, after the one before.
    struct Key {
        uint32_t keysym;
        bool down;
        uint32_t after_ms;
    };
    // Sends the keys to the window that has the input focus, as a keyboard
    // would (the XTEST extension), in one go: the X server itself spaces
    // them by their delays, so that how busy the test is does not move
    // them. Keys without delays between them come to the program in one
    // batch. True once the server has taken them all.
    bool type(const std::vector<Key>& keys);

    // Empty while the server answers; else what went wrong (no connection,
    // no answer within the deadline). Nothing more is asked after that.
    const std::string& failure() const { return failure_; }

private:
    // The answer to request `sequence` (malloc'ed), or null for an error or
    // when none came in time.
    void* answer(unsigned sequence);
    void forget(const std::vector<unsigned>& sequences, size_t from);
    // Reads the events that came, keeping those watch_top_level asked for.
    void take_events();
    std::string display_;
    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
    uint32_t net_wm_name_ = 0;
    std::string failure_;
    std::vector<TopLevelEvent> top_level_;
};

// The launcher's window, by its title. A window that shows the launcher's
// picture, doubled, with its outer frame at (8, 6), is the one the launcher
// draws into, and the launcher is in its loop: keys sent from then on are
// read.
extern const std::string LAUNCHER_TITLE;
extern const Showing LAUNCHER_DRAWN;

// Presses and releases `key` (an X keysym name: "Return", "b") in the
// window that has the input focus on `display`, through xdotool; true when
// that worked. It looks for no window, so a window that goes away cannot
// end it.
bool send_key(const std::string& display, const std::string& key);
