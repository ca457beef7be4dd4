// The game executable's start-up with the real main: on a folder that
// vak-testgame writes, a headless run gets through the start-up into the
// opening logo screen, whose still picture (after the zoom and the two
// slide-ins) is compared pixel for pixel with the picture computed from
// the folder's palette and sprites. The opening sequence and the
// high-score screen get stand-ins registered ahead of the game's table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/calls/recomp.h"
#include "runtime/host/services.h"
#include "support/machine.h"

namespace {

void opening_stand_in(CpuState* cpu) { recomp::retf(cpu); }
// The high-score screen stand-in waits, polling, until the time limit.
void hiscore_stand_in(CpuState* cpu) {
    for (;;) recomp::back_edge(cpu, 0x11A0);
}

int run_host(const std::string& cwd, const std::vector<std::string>& args) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        if (chdir(cwd.c_str()) != 0 || !std::freopen((cwd + "/err.txt").c_str(), "w", stderr)) _exit(100);
        unsetenv("APPDATA");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv{const_cast<char*>("vaktolbrin")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        far_register(0x0FD8, 0x000E, opening_stand_in, "opening_stand_in", 0);
        far_register(0x0000, 0x119F, hiscore_stand_in, "hiscore_stand_in", 0);
        connect_host_devices();
        const int status = host_main(int(argv.size()) - 1, argv.data(), default_host_services());
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct Sprite {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

// VSPRITE.PAT: the pixel data back to back, then 208 directory entries
// (width, height, packed size; 0 = raw) at the end of the file. Packed
// data: a byte with bit 7 set repeats the next byte (low 7 bits) times,
// otherwise that many literal bytes follow.
std::vector<Sprite> read_sprites(const std::vector<uint8_t>& b) {
    std::vector<Sprite> v(208);
    const size_t dir = b.size() - 1248;
    size_t at = 0;
    for (size_t n = 0; n < 208; ++n) {
        Sprite& s = v[n];
        s.w = get16(b, dir + 6 * n);
        s.h = get16(b, dir + 6 * n + 2);
        const size_t packed = get16(b, dir + 6 * n + 4), size = size_t(s.w) * s.h;
        if (!packed) {
            s.px.assign(b.begin() + long(at), b.begin() + long(at + size));
            at += size;
            continue;
        }
        const size_t end = at + packed;
        while (at < end && s.px.size() < size) {
            const uint8_t c = b[at];
            if (c & 0x80) {
                s.px.insert(s.px.end(), c & 0x7F, b[at + 1]);
                at += 2;
            } else {
                s.px.insert(s.px.end(), b.begin() + long(at + 1), b.begin() + long(at + 1 + c));
                at += 1 + c;
            }
        }
        s.px.resize(size);
        at = end;
    }
    return v;
}

TEST(LogoScreenRun, StartUpLeadsToTheLogoScreenWithItsStillPicture) {
    TempDir tmp;
    const std::string game = tmp.file("game");
    ASSERT_EQ(std::system((std::string(VAK_BUILD_DIR) + "/vak-testgame " + game).c_str()), 0);
    const std::string shot = tmp.file("logo.ppm");
    EXPECT_EQ(run_host(tmp.path(), {"--game", game, "--headless", "--no-launcher", "--seconds", "6.5", "--shots",
                                    "6:" + shot}),
              0);

    const std::vector<uint8_t> vak = read_bytes(game + "/VAK.DAT");
    const std::vector<Sprite> spr = read_sprites(read_bytes(game + "/VSPRITE.PAT"));
    ASSERT_GE(vak.size(), 768u);

    // Page A800: colour 0, the title picture and the corner picture copied
    // whole, the emblem and the two slides stamped with colour 0 clear.
    std::vector<uint8_t> page(320 * 200, 0);
    auto put = [&](int n, int cx, int cy, bool opaque) {
        const Sprite& s = spr[size_t(n)];
        const int left = opaque ? int16_t(cx - (s.w >> 1)) : cx - (s.w >> 1);
        const int top = opaque ? int16_t(cy - (s.h >> 1)) : cy - (s.h >> 1);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const uint8_t p = s.px[size_t(y * s.w + x)];
                const int px = left + x, py = top + y;
                if ((p || opaque) && px >= 0 && px < 320 && py >= 0 && py < 200) page[size_t(py * 320 + px)] = p;
            }
    };
    put(0x26, 160, 100, true);
    put(0xCA, 250, 190, true);
    put(0x68, 160, 128, false);
    put(0xC9, 144, 66, false);
    put(0xC8, 200, 60, false);

    const std::vector<uint8_t> ppm = read_bytes(shot);
    const std::string header = "P6\n320 200\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 320 * 200 * 3) << read_bytes(tmp.file("err.txt")).size();
    int wrong = 0;
    for (size_t i = 0; i < page.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const uint8_t level = vak[page[i] * 3 + size_t(c)] & 0x3F;
            wrong += ppm[header.size() + 3 * i + size_t(c)] != uint8_t(level << 2 | level >> 4);
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
