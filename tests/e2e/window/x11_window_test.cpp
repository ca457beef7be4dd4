// The game window on a real X server: a private Xvfb is started, the host
// opens its window there and presents a mode-Y picture, and ImageMagick's
// import takes a screenshot of the window that must show that picture,
// every emulated pixel as a 2 x 2 block.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "runtime/host/video_out.h"
#include "runtime/video/vga.h"
#include "support/e2e.h"
#include "support/machine.h"
#include "support/xvfb.h"

namespace {

using e2e::have_tool;

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// A P6 file with any header spacing and comments.
Image read_ppm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    Image img;
    std::string magic;
    int maxval = 0;
    f >> magic;
    auto next_int = [&f]() {
        int v = 0;
        while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');
        f >> v;
        return v;
    };
    img.w = next_int();
    img.h = next_int();
    maxval = next_int();
    f.get();
    if (magic != "P6" || maxval != 255) return Image{};
    img.rgb.assign(std::istreambuf_iterator<char>(f), {});
    return img;
}

class X11Window : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        if (!have_tool("Xvfb") || !have_tool("import") || !have_tool("xwininfo"))
            GTEST_SKIP() << "Xvfb, import or xwininfo missing";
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
    TempDir dir;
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
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        host_present(nullptr);
        SDL_Delay(20);
    }

    // The X server knows the window by its exact title.
    std::string info;
    std::smatch m;
    const std::regex window_id("Window id: (0x[0-9a-f]+)");
    for (int attempt = 0; attempt < 50; ++attempt) {
        info = run_command(std::string("timeout 20 xwininfo -name '") + WINDOW_TITLE + "' 2>&1");
        if (std::regex_search(info, m, window_id)) break;
        SDL_PumpEvents();
        SDL_Delay(100);
    }
    ASSERT_TRUE(std::regex_search(info, m, window_id)) << info;
    const std::string id = m[1];
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 400"), std::string::npos) << info;

    // The picture must reach the window; on a busy machine the X server
    // may not have drawn the latest frame yet, so the screenshot is taken
    // again (after another presentation) a few times before it counts.
    const std::string shot = dir.file("window.ppm");
    auto count_wrong = [&](const Image& img) {
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) {
                const uint8_t* p = vga_state.palette[colour(x / 2, y / 2)];
                const uint8_t* got = &img.rgb[(size_t(y) * 640 + x) * 3];
                for (int c = 0; c < 3; ++c) wrong += got[c] != uint8_t(p[c] << 2 | p[c] >> 4);
            }
        return wrong;
    };
    int wrong = -1;
    for (int attempt = 0; attempt < 10 && wrong != 0; ++attempt) {
        if (attempt > 0) {
            SDL_PumpEvents();
            host_present(nullptr);
            SDL_Delay(200);
        }
        ASSERT_EQ(std::system(("timeout 20 import -window " + id + " -depth 8 " + shot).c_str()), 0);
        const Image img = read_ppm(shot);
        ASSERT_EQ(img.w, 640);
        ASSERT_EQ(img.h, 400);
        ASSERT_EQ(img.rgb.size(), 640u * 400 * 3);
        wrong = count_wrong(img);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
