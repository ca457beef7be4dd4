// The scripted recording: its files, and the cursor and screen at the frames
// the script names, computed from the keyframes and the font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/launcher/launcher_font.h"
#include "launcher/launcher.h"
#include "launcher_fixture.h"
#include "runtime/host/capture.h"
#include "support/shared_runs.h"

namespace {

constexpr size_t FRAME_BYTES = 921615;

struct Frame {
    std::string bytes;
    uint32_t at(int x, int y) const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 15 + (size_t(y) * 640 + x) * 3;
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

std::string frame_name(const std::string& dir, int j) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.ppm", j);
    return dir + name;
}

Frame load(const std::string& dir, int j) { return {read_file(frame_name(dir, j))}; }

// Whether the pixels of a text drawn by draw_text at (x, y) show in colour.
void expect_text(const Frame& f, int x, int y, const char* text, uint32_t colour, const char* what) {
    EXPECT_EQ(text_differs([&f](int px, int py) { return f.at(px, py); }, x, y, text, colour), "") << what;
}

// The tip of the cursor is an outline cell; the pressed cursor stands on a
// yellow-framed square.
void expect_cursor(const Frame& f, int x, int y, bool pressed, int j) {
    EXPECT_EQ(0xFF002244u, f.at(x, y)) << "frame " << j;
    EXPECT_EQ(pressed ? 0xFFFFEE44u : 0xFF00FFFFu, f.at(x + 1, y + 2)) << "frame " << j;
    EXPECT_EQ(pressed, f.at(x - 8, y - 8) == 0xFFFFFF00u) << "frame " << j;
    EXPECT_EQ(pressed, f.at(x + 8, y - 8) == 0xFFFFFF00u) << "frame " << j;
    EXPECT_EQ(pressed, f.at(x - 8, y + 8) == 0xFFFFFF00u) << "frame " << j;
}

// The tests read two recordings, each made once (support/shared_runs.h) by
// the first test that needs it, with a temporary current folder that holds
// the folder "game": "run1" without a game-folder argument, "ready" with
// "game". The test of repeatability makes two of its own.
class LauncherRecord : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cwd_ = new InTempCwd;
        make_game_folder("game", {"VAK.DAT", "ADLIB.DAT", "VOICE.DAT", "STAGE.DAT", "VSPRITE.PAT", "MT32.DAT"});
    }
    static void TearDownTestSuite() {
        delete cwd_;
        cwd_ = nullptr;
    }
    // The folder of the recording `name`, made with that game-folder
    // argument.
    static std::string recorded(const std::string& name, const char* game_dir) {
        return shared_run(name, cwd_->dir().path(), [game_dir](const std::string& dir) {
            const int status = launcher_record(dir.c_str(), game_dir);
            EXPECT_EQ(0, status);
            return status == 0;
        });
    }
    static InTempCwd* cwd_;
};
InTempCwd* LauncherRecord::cwd_ = nullptr;

// Two runs, one after the other in this process, the second into a folder
// whose path alone is over 1,000 characters long; its frames keep their
// full names.
TEST_F(LauncherRecord, FramesAreCompleteAndRepeatable) {
    const std::string first = "first";
    std::string deep = "second";
    for (char c : {'a', 'b', 'c', 'd'}) deep += "/" + std::string(250, c);
    for (const std::string& dir : {first, deep}) {
        std::filesystem::create_directories(dir);
        EXPECT_EQ(0, launcher_record(dir.c_str(), nullptr)) << dir.size();
    }
    for (int j = 0; j < 360; ++j) {
        std::string a = read_file(frame_name(first, j));
        ASSERT_EQ(FRAME_BYTES, a.size()) << j;
        ASSERT_EQ("P6\n640 480\n255\n", a.substr(0, 15)) << j;
        ASSERT_TRUE(a == read_file(frame_name(deep, j))) << "frame " << j << " differs between runs";
    }
    EXPECT_FALSE(std::filesystem::exists(frame_name(first, 360)));
    for (const std::string& dir : {first, deep}) {
        size_t count = 0;
        for (auto& e : std::filesystem::directory_iterator(dir)) count += e.is_regular_file();
        EXPECT_EQ(360u, count) << dir.size();
    }
    // An output folder that does not exist: no frame is written, the folder
    // is not created, and the failure is reported once, not once a frame.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CAPTURE_FAILED_STATUS, launcher_record("absent", nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "capture: cannot write absent: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists("absent"));
}

TEST_F(LauncherRecord, CursorPath) {
    struct Case {
        int frame, x, y;
        bool pressed;
    };
    const Case cases[] = {
        {0, 320, 260, false},  {9, 334, 241, false},  {18, 365, 202, false},  {35, 409, 144, false},
        {36, 410, 144, true},  {41, 410, 144, true},  {42, 410, 144, false},  {68, 410, 144, false},
        {92, 165, 196, true},  {152, 442, 243, true}, {164, 442, 243, true},  {170, 369, 249, false},
        {335, 395, 426, true}, {340, 395, 426, true}, {341, 395, 426, false}, {359, 395, 426, false},
    };
    const std::string run1 = recorded("run1", nullptr);
    for (const Case& c : cases) expect_cursor(load(run1, c.frame), c.x, c.y, c.pressed, c.frame);
}

TEST_F(LauncherRecord, ScreenContents) {
    const std::string run1 = recorded("run1", nullptr);
    Frame first = load(run1, 0);
    expect_text(first, 30, 82, "Folder: [ NOT CONFIGURED - ACTION REQUIRED ]", 0xFFFFAA33, "folder line");
    expect_text(first, 545, 98, "[--]", 0xFFFF4444, "EXE state");
    expect_text(first, 95, 98, "[--]", 0xFFFF4444, "VAK.DAT state");
    // The status line runs on under BROWSE FOLDER, which is drawn later.
    expect_text(first, 30, 136, "ACTION REQUIRED: Select 1992 Vak", 0xFFFFCC00, "status");
    EXPECT_EQ(0xFF006699u, first.at(345, 140));
    expect_text(first, 116, 235, " 90%", 0xFFFFFFFF, "master");
    expect_text(first, 396, 235, " 80%", 0xFFFFFFFF, "music");
    // Bars: 90 * 81 / 100 = 72 and 80 * 81 / 100 = 64 pixels.
    EXPECT_EQ(0xFF00FFCCu, first.at(182 + 71, 240));
    EXPECT_EQ(0xFF051020u, first.at(182 + 72, 240));
    EXPECT_EQ(0xFF00FFCCu, first.at(462 + 63, 240));
    EXPECT_EQ(0xFF051020u, first.at(462 + 64, 240));

    // After BROWSE FOLDER: the default folder does not exist here.
    Frame browsed = load(run1, 36);
    expect_text(browsed, 30, 82, "Folder: vak-tolbrin", 0xFFFFFFFF, "folder line");
    expect_text(browsed, 30, 136, "Path not found: vak-tolbrin", 0xFFFFCC00, "status");
    expect_text(load(run1, 35), 30, 82, "Folder: [ NOT CONFIGURED", 0xFFFFAA33, "folder before");

    // The volumes end at 100 and the scale at 4; the shields go back.
    Frame last = load(run1, 359);
    for (auto [x, y] : {std::pair{116, 235}, {396, 235}, {116, 259}, {396, 259}})
        expect_text(last, x, y, "100%", 0xFFFFFFFF, "volume");
    EXPECT_EQ(0xFF00FFCCu, last.at(182 + 80, 264));
    EXPECT_EQ(0xFFFFAA00u, last.at(255, 314));             // 4x selected
    EXPECT_EQ(0xFF006699u, last.at(210, 314));             // 3x not
    EXPECT_EQ(0xFFFFAA00u, last.at(120, 366));             // NORMAL SHIELDS selected again
    EXPECT_EQ(0xFFFFAA00u, load(run1, 290).at(275, 366));  // INFINITE in between
    // Not ready: START shows its request, never lit.
    expect_text(load(run1, 300), 175 + (445 - 8 * 23) / 2, 408 + 10, "[ DOS ASSETS REQUIRED ]", 0xFF88CCEE,
                "start label");
}

// The star field: 85 stars seeded with srand(1992) and moved once before
// each frame is drawn, replayed here with the C library's rand(). Only the
// margin around the outer frame shows them; the rest of it is background.
TEST_F(LauncherRecord, StarsInTheMargin) {
    const std::string run1 = recorded("run1", nullptr);
    struct Star {
        int x, y, speed;
        uint32_t colour;
    };
    const uint32_t colours[3] = {0xFF446699, 0xFF88AACC, 0xFFFFFFFF};
    Star stars[85];
    std::srand(1992);
    for (Star& s : stars) {
        s.x = std::rand() % 640;
        s.y = std::rand() % 480;
        int r = std::rand() % 3;
        s.speed = r + 1;
        s.colour = colours[r];
    }
    int moved = 0;
    for (int j : {0, 1, 150, 359}) {
        for (; moved <= j; ++moved)
            for (Star& s : stars)
                if ((s.y += s.speed) >= 480) s.y = 0, s.x = std::rand() % 640;
        std::vector<uint32_t> want(640 * 480, 0xFF060B18);
        for (const Star& s : stars) want[size_t(s.y) * 640 + s.x] = s.colour;
        Frame f = load(run1, j);
        int shown = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (x >= 8 && x < 632 && y >= 6 && y < 474) continue;
                shown += want[size_t(y) * 640 + x] != 0xFF060B18;
                ASSERT_EQ(want[size_t(y) * 640 + x], f.at(x, y)) << "frame " << j << " at " << x << "," << y;
            }
        EXPECT_GT(shown, 0) << "frame " << j;
    }
}

// The fixed parts of the screen: outer frame, double-size title, the three
// sections with their titles, labels and the footer.
TEST_F(LauncherRecord, FramesSectionsAndLabels) {
    const std::string run1 = recorded("run1", nullptr);
    Frame f = load(run1, 0);
    EXPECT_EQ(0xFF0088CCu, f.at(8, 6));
    EXPECT_EQ(0xFF0088CCu, f.at(631, 473));
    // The title's first glyph, every set bit a 2 x 2 block, its shadow two
    // pixels right and down where the glyph itself leaves it visible.
    const uint8_t* v = launcher_glyph('V');
    auto bit = [&](int r, int c) { return r >= 0 && r < 16 && c >= 0 && c < 8 && (v[r] & (0x80 >> c)); };
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 9; ++c)
            for (int d = 0; d < 4; ++d) {
                int x = 40 + 2 * c + d % 2, y = 12 + 2 * r + d / 2;
                if (bit(r, c)) {
                    ASSERT_EQ(0xFFFFCC00u, f.at(x, y)) << r << "," << c;
                } else if (bit(r - 1, c - 1)) {
                    ASSERT_EQ(0xFF332200u, f.at(x, y)) << r << "," << c;
                }
            }
    struct Section {
        int top, height;
        const char* title;
    };
    for (const Section& s :
         {Section{62, 98, "1992 DOS GAME ASSETS CONFIGURATION"},
          Section{166, 122, "AUDIO SYNTHESIS & SOUNDTRACK MIXER"}, Section{294, 102, "MISSION & SYSTEM PARAMETERS"}}) {
        EXPECT_EQ(0xFF0077AAu, f.at(20, s.top)) << s.title;
        EXPECT_EQ(0xFF0077AAu, f.at(619, s.top + s.height - 1)) << s.title;
        EXPECT_EQ(0xFF081428u, f.at(612, s.top + 2)) << s.title;  // fill, alpha dropped
        expect_text(f, 30, s.top + 4, s.title, 0xFF00FFFF, s.title);
    }
    expect_text(f, 30, 212, "SFX Engine:", 0xFFCCCCCC, "label");
    expect_text(f, 310, 236, "Music:", 0xFFCCCCCC, "label");
    expect_text(f, 380, 316, "Aspect:", 0xFFCCCCCC, "label");
    expect_text(f, 30, 368, "Shields:", 0xFFCCCCCC, "label");
    expect_text(f, 30, 98, "VAK.DAT:", 0xFF88AACC, "file label");
    expect_text(f, 240, 116, "ARRANGED CD TRACKS:", 0xFF88AACC, "music label");
    expect_text(f, 405, 116, "[NO FILES]", 0xFF667788, "music state");
    expect_text(f, 110, 456, "Use Mouse or Enter/Space to select * B: Browse * Esc: Quit", 0xFF6688AA, "footer");
}

TEST_F(LauncherRecord, ReadyFolderBlinksStart) {
    const std::string ready = recorded("ready", "game");
    Frame browsed = load(ready, 36);
    expect_text(browsed, 30, 136, "Status: DOS Assets Verified & Ready", 0xFF55FF55, "status");
    expect_text(browsed, 80, 116, "[OK]", 0xFF00FF66, "MT-32 state");
    expect_text(browsed, 185, 116, "[--]", 0xFF667788, "SC-55 state");
    expect_text(browsed, 545, 98, "[OK]", 0xFF00FF66, "EXE state");
    // From frame 36 on the counter moves once a frame: lit for 14 frames,
    // then 15 unlit, 15 lit (period 30).
    std::string pattern;
    for (int j = 35; j < 100; ++j) pattern += load(ready, j).at(175, 408) == 0xFFFFAA00u ? '#' : '.';
    std::string want = ".";
    for (auto [n, c] : {std::pair{14, '#'}, {15, '.'}, {15, '#'}, {15, '.'}, {5, '#'}}) want.append(size_t(n), c);
    EXPECT_EQ(want, pattern);
}

}  // namespace
