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
#include <regex>
#include <sstream>
#include <vector>

#include "runtime/host/video_out.h"
#include "runtime/video/vga.h"
#include "support/machine.h"

namespace {

// The shell's own lookup decides: its status is 0 only when the tool is found on the PATH, and its
// output is thrown away.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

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
    // Skips blanks and then whole comment lines before each number, so a "# ..." line between
    // width and height is not taken for a value.
    auto next_int = [&f]() {
        int v = 0;
        while (f >> std::ws && f.peek() == '#') f.ignore(1 << 20, '\n');
        f >> v;
        return v;
    };
    img.w = next_int();
    img.h = next_int();
    maxval = next_int();
    // Exactly one blank byte stands between the maximum value and the pixels. Skipping blanks with
    // >> here would also eat leading pixel bytes that happen to be 0x20 or 0x0A.
    f.get();
    // Any other format gives a 0 x 0 image, which the caller's check of the width reports.
    if (magic != "P6" || maxval != 255) return Image{};
    img.rgb.assign(std::istreambuf_iterator<char>(f), {});
    return img;
}

class X11Window : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The skip leaves SetUp at once with server still -1, so TearDown has no process to end.
        if (!have("Xvfb") || !have("import") || !have("xwininfo")) GTEST_SKIP() << "Xvfb, import or xwininfo missing";
        // Takes the first display number from 97 to 159 that has neither a socket nor a lock file.
        for (int n = 97; n < 160 && display < 0; ++n)
            if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
                !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                display = n;
        ASSERT_GE(display, 0);
        char name[16];
        std::snprintf(name, sizeof name, ":%d", display);
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            execlp("Xvfb", "Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*)nullptr);
            // Reached only when Xvfb could not be started; _exit ends the child without running
            // the test program's exit handlers a second time.
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        // Waits for the server's socket for at most 100 x 50 ms, five seconds.
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) usleep(50000);
        ASSERT_TRUE(std::filesystem::exists(socket)) << "Xvfb did not start on " << name;
        // Both variables must be set before host_video_init, as SDL reads them when its video part
        // starts.
        setenv("DISPLAY", name, 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    void TearDown() override {
        // The window and SDL are closed while the server still runs; only then is the server ended
        // and reaped.
        host_video_shutdown();
        SDL_Quit();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        unsetenv("SDL_VIDEODRIVER");
    }
    int display = -1;
    pid_t server = -1;
    TempDir dir;
};

TEST_F(X11Window, ScreenshotOfTheWindowShowsTheEmulatedPicture) {
    HostOptions o;
    // Scale 2 without the 4:3 stretch turns 320 x 200 into exactly 640 x 400, the size checked
    // below.
    o.scale = 2;
    o.aspect_4_3 = 0;
    ASSERT_EQ(host_video_init(o), 0);

    vga_mode_y_init(&vga_state);
    // Palette parts have 6 bits: the masks keep red and blue within 0 to 63, and 255 >> 2 is 63
    // for green.
    for (int i = 0; i < 256; ++i) {
        vga_state.palette[i][0] = uint8_t((i * 7) & 63);
        vga_state.palette[i][1] = uint8_t(i >> 2);
        vga_state.palette[i][2] = uint8_t((i * 13) & 63);
    }
    // The product binds before the XOR and the result is cut to 8 bits: (319, 199) gives 63 ^ 726
    // = 745, stored as 233. The same function later predicts the screenshot.
    auto colour = [](int x, int y) { return uint8_t((x / 5) ^ (y / 3) * 11); };
    // In mode Y the low two bits of x choose the plane: pixel (5, 1) lies in plane 1 at offset 81.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) vga_state.planes[x & 3][80 * y + x / 4] = colour(x, y);
    // Repeated for about 400 ms, so that the X server's window events are handled and the picture
    // is presented after the window has appeared.
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        host_present(nullptr);
        SDL_Delay(20);
    }

    // The X server knows the window by its exact title.
    const std::string info = run_command(std::string("xwininfo -name '") + WINDOW_TITLE + "' 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Window id: (0x[0-9a-f]+)"))) << info;
    const std::string id = m[1];
    EXPECT_NE(info.find("Width: 640"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 400"), std::string::npos) << info;

    const std::string shot = dir.file("window.ppm");
    ASSERT_EQ(std::system(("import -window " + id + " -depth 8 " + shot).c_str()), 0);
    const Image img = read_ppm(shot);
    ASSERT_EQ(img.w, 640);
    ASSERT_EQ(img.h, 400);
    ASSERT_EQ(img.rgb.size(), 640u * 400 * 3);
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = vga_state.palette[colour(x / 2, y / 2)];
            const uint8_t* got = &img.rgb[(size_t(y) * 640 + x) * 3];
            // A 6-bit part is widened by repeating its top bits below: 63 becomes 252 | 3 = 255,
            // and 32 becomes 128 | 2 = 130.
            for (int c = 0; c < 3; ++c)
                if (got[c] != uint8_t(p[c] << 2 | p[c] >> 4)) {
                    // Every wrong channel is counted, but only the first five are reported one by
                    // one.
                    if (++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
                }
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
