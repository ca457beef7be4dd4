// The game window on a real X server: a private Xvfb is started, the host
// opens its window there and presents a mode-Y picture, and the picture
// that the X server gives for the window must show it, every emulated
// pixel as a 2 x 2 block.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "runtime/host/display.h"
#include "runtime/host/quit.h"
#include "runtime/host/video_out.h"
#include "runtime/video/vga.h"
#include "support/e2e.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"
#include "support/x_client.h"
#include "support/xvfb.h"

// Last: Xlib's macros would stand in for names of GoogleTest's.
#include <SDL_syswm.h>

namespace {

using e2e::have_tool;

class X11Window : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        if (!have_tool("Xvfb")) GTEST_SKIP() << "Xvfb missing";
        server = std::make_unique<Xvfb>("1280x1024x24");
        ASSERT_FALSE(server->display().empty()) << server->failure();
        setenv("DISPLAY", server->display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        host_video_shutdown();
        SDL_Quit();
        server.reset();
        unsetenv("SDL_VIDEODRIVER");
    }
    std::unique_ptr<Xvfb> server;
};

TEST_F(X11Window, ScreenshotOfTheWindowShowsTheEmulatedPicture) {
    HostOptions o;
    o.scale = 2;
    o.aspect_4_3 = 0;
    ASSERT_EQ(host_video_init(o), 0);

    vga_mode_y_init(&vga_state);
    for (int i = 0; i < 256; ++i) {
        vga_state.palette[i][0] = uint8_t((i * 7) & 63);
        vga_state.palette[i][1] = uint8_t(i >> 2);
        vga_state.palette[i][2] = uint8_t((i * 13) & 63);
    }
    auto colour = [](int x, int y) { return uint8_t((x / 5) ^ (y / 3) * 11); };
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) vga_state.planes[x & 3][80 * y + x / 4] = colour(x, y);
    SDL_PumpEvents();
    host_present(nullptr);

    // The X server knows the window by its exact title.
    XClient x(server->display());
    const uint32_t window = x.window_titled(WINDOW_TITLE);
    ASSERT_NE(window, 0u);

    // The picture must reach the window; on a busy machine the X server
    // may not have drawn the latest frame yet, so the picture is read
    // again (after another presentation) until it shows.
    auto count_wrong = [&](const WindowPicture& img) {
        if (img.w != 640 || img.h != 400) return -1;
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint8_t* p = vga_state.palette[colour(x / 2, y / 2)];
                const char* got = &img.rgb[(size_t(y) * 640 + x) * 3];
                for (int c = 0; c < 3; ++c) wrong += uint8_t(got[c]) != uint8_t(p[c] << 2 | p[c] >> 4);
            }
        return wrong;
    };
    WindowPicture shot;
    EXPECT_TRUE(wait_until("the emulated picture in the 640 x 400 window", HANG_S, [&] {
        shot = x.picture(window);
        if (count_wrong(shot) == 0) return true;
        SDL_PumpEvents();
        host_present(nullptr);
        return false;
    })) << x.failure();
    EXPECT_EQ(shot.w, 640);
    EXPECT_EQ(shot.h, 400);
    EXPECT_EQ(count_wrong(shot), 0);
}

// Xlib can find the connection broken inside one of SDL's calls (here an
// event pump that reads it) before the host has looked at it: the run
// goes on from that call as from any other, with the line once, the end
// asked for and nothing presented, also when SDL is called again. In a
// child of the test, which ends without closing what the gone display
// holds.
TEST_F(X11Window, AConnectionThatBreaksUnderACallOfSdlsIsTheDisplayGoingAway) {
    TempDir dir;
    const std::string err = dir.file("stderr.txt");
    // What the child ends with: 0 when the end was taken as it should be,
    // or the step that failed (100 no stderr file, 101 no window, 102 the
    // connection not closed, 103 the end not taken).
    const pid_t child = start_child([&] {
        if (!std::freopen(err.c_str(), "w", stderr)) return 100;
        HostOptions o;
        o.scale = 1;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (host_video_init(o) != 0 || !SDL_GetWindowWMInfo(host_window(), &info)) return 101;
        host_present(nullptr);
        kill(server->pid(), SIGKILL);
        const int fd = ConnectionNumber(info.info.x11.display);
        if (!wait_until("the X server to close the window's connection", HANG_S, [fd] {
                pollfd p{fd, POLLRDHUP, 0};
                return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
            }))
            return 102;
        SDL_PumpEvents();
        SDL_PumpEvents();
        const bool taken = display_gone() && quit_requested() && !host_present(nullptr);
        host_video_shutdown();
        std::fflush(nullptr);
        return taken ? 0 : 103;
    });
    EXPECT_EQ(0, end_of(child, HANG_S, "the run whose display went away")) << read_file(err);
    EXPECT_EQ("video: the display went away; quitting\n", read_file(err));
}

}  // namespace
