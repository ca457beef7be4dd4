// The whole start-up as the game executable runs it (the real service
// table, the devices connected; headless, and once in a window on SDL's
// dummy drivers), on a folder that vak-testgame writes, with a small stand-in for the DOS program's main at 0000:0175.
// The stand-in uses only what the emulated PC offers a DOS program: the
// mode-Y native, the DAC ports, the blitter words and natives, DOS file
// reads and vectors through int 21h, the timer and keyboard interrupts,
// the OPL and speaker ports, and int 21h AH=4Ch. Each run happens in a
// child process, as a real run would; the test then looks only at what
// the run left behind: the exit status, the screenshot, the recorded
// frames, the WAV capture, the call trace and the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "runtime/calls/recomp.h"
#include "runtime/dos/dos.h"
#include "support/e2e.h"
#include "support/machine.h"
#include "support/scenario.h"

namespace {

using namespace recomp;
using e2e::have_tool;
using e2e::Image;
using e2e::read_ppm;

// ---- the stand-in DOS program ------------------------------------------------
constexpr uint16_t PROG = 0x0000;  // its code segment, load-relative
constexpr uint16_t INT8_OFF = 0x3E00, INT9_OFF = 0x3E40;
// Routines that do nothing: their calls mark the program's phases in the trace.
constexpr uint16_t MARK_KEY_WAIT = 0x3F00, MARK_FM = 0x3F10, MARK_SPEAKER = 0x3F20, MARK_QUIET = 0x3F30;

// Its variables in DGROUP's zero-initialised area.
constexpr uint16_t PALETTE_BUF = 0x2180;  // 768 bytes
constexpr uint16_t TICKS = 0x2490, LAST_SCAN = 0x2492, OLD_INT8 = 0x2498, OLD_INT9 = 0x249C;

// Its sprite: record 0 of the sprite directory, pixels in the spawn table's room.
constexpr uint16_t SPRITE_W = 24, SPRITE_H = 16;
constexpr uint16_t SPRITE_PIXELS = gd::fd::stage_spawns;

struct Draw {
    uint16_t entry;  // blitter entry
    int x, y;
    bool opaque;  // opaque: (x, y) is the top-left corner; else the centre, 0 transparent
};
constexpr uint16_t BLIT_SPRITE = 0x002D, BLIT_OPAQUE = 0x030D;
constexpr Draw DRAWS[] = {
    {BLIT_SPRITE, 100, 50, false},
    {BLIT_OPAQUE, 201, 120, true},   // starts in plane 1
    {BLIT_SPRITE, 315, 195, false},  // cut by the right and bottom clip edges
};

constexpr uint8_t KEY_A_MAKE = 0x1E;
constexpr uint16_t SPEAKER_DIVISOR = 1193;       // about 1,000 Hz
constexpr uint16_t FM_FNUM = 580, FM_BLOCK = 4;  // about 440 Hz
constexpr uint8_t EXIT_OK = 42, EXIT_BAD_ARGS = 3, EXIT_NO_FILE = 4, EXIT_SHORT_READ = 5;

uint8_t sprite_pixel(int x, int y) {
    if ((x + 2 * y) % 7 == 0) return 0;
    return uint8_t(16 + (x * 5 + y * 3) % 224);
}

uint16_t dgroup() { return seg(gd::DGROUP_REL); }
uint16_t far_data() { return seg(gd::FAR_DATA_REL); }

void int21(CpuState* cpu, uint16_t ax) {
    cpu->AX = ax;
    dos_int(cpu, 0x21);
}

[[noreturn]] void dos_exit(CpuState* cpu, uint8_t code) {
    int21(cpu, uint16_t(0x4C00 | code));
    std::abort();  // int 21h AH=4Ch does not come back
}

void call_at(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t ret_ip) {
    call(cpu, nullptr, rel_seg, off, PROG, ret_ip);
}

void wait_ticks(CpuState* cpu, uint16_t n, uint16_t site) {
    const uint16_t start = mem_read16(dgroup(), TICKS);
    while (uint16_t(mem_read16(dgroup(), TICKS) - start) < n) back_edge(cpu, image_address(PROG, site));
}

void opl(uint8_t reg, uint8_t value) {
    port_out8(0x388, reg);
    port_out8(0x389, value);
}

void set_vector(CpuState* cpu, uint8_t n, uint16_t seg_, uint16_t off) {
    const uint16_t ds = cpu->DS;
    cpu->DS = seg_;
    cpu->DX = off;
    int21(cpu, uint16_t(0x2500 | n));
    cpu->DS = ds;
}

void save_vector(CpuState* cpu, uint8_t n, uint16_t where) {
    int21(cpu, uint16_t(0x3500 | n));
    mem_write16(dgroup(), where, cpu->BX);
    mem_write16(dgroup(), uint16_t(where + 2), cpu->ES);
}

void int8_handler(CpuState* cpu) {
    mem_write16(dgroup(), TICKS, uint16_t(mem_read16(dgroup(), TICKS) + 1));
    port_out8(0x20, 0x20);
    iret(cpu);
}

void int9_handler(CpuState* cpu) {
    mem_write8(dgroup(), LAST_SCAN, port_in8(0x60));
    port_out8(0x20, 0x20);
    iret(cpu);
}

void mark(CpuState* cpu) { retf(cpu); }

// The palette: the first 768 bytes of the game's "vak.dat", read through
// DOS and sent to the DAC from entry 0.
void load_palette(CpuState* cpu) {
    cpu->DS = dgroup();
    cpu->DX = gd::dg::str_vak_dat;
    int21(cpu, 0x3D00);
    if (cpu->CF) dos_exit(cpu, EXIT_NO_FILE);
    cpu->BX = cpu->AX;
    cpu->CX = 768;
    cpu->DX = PALETTE_BUF;
    int21(cpu, 0x3F00);
    if (cpu->CF || cpu->AX != 768) dos_exit(cpu, EXIT_SHORT_READ);
    int21(cpu, 0x3E00);
    port_out8(0x3C8, 0);
    for (uint16_t i = 0; i < 768; ++i) {
        port_out8(0x3C9, mem_read8(dgroup(), uint16_t(PALETTE_BUF + i)));
        back_edge(cpu, image_address(PROG, 0x0260));
    }
}

void draw_sprites(CpuState* cpu) {
    const uint16_t blit = seg(gd::BLITTER_REL);
    mem_write16(blit, gd::bl::draw_page_seg, 0xA000);
    mem_write16(blit, gd::bl::clip_x0, 0);
    mem_write16(blit, gd::bl::clip_x1, 320);
    mem_write16(blit, gd::bl::clip_y0, 0);
    mem_write16(blit, gd::bl::clip_y1, 200);
    mem_write8(blit, gd::bl::sprite_flash, 0);

    const uint16_t fd = far_data(), rec = gd::sprite_record(0);
    mem_write16(fd, uint16_t(rec + gd::sprite_rec::width), SPRITE_W);
    mem_write16(fd, uint16_t(rec + gd::sprite_rec::height), SPRITE_H);
    mem_write16(fd, uint16_t(rec + gd::sprite_rec::pixels_off), SPRITE_PIXELS);
    mem_write16(fd, uint16_t(rec + gd::sprite_rec::pixels_seg), fd);
    for (int y = 0; y < SPRITE_H; ++y)
        for (int x = 0; x < SPRITE_W; ++x)
            mem_write8(fd, uint16_t(SPRITE_PIXELS + y * SPRITE_W + x), sprite_pixel(x, y));

    uint16_t site = 0x0300;
    for (const Draw& d : DRAWS) {
        for (uint16_t w : {fd, rec, uint16_t(d.y), uint16_t(d.x)}) push(cpu, w);
        call_at(cpu, gd::BLITTER_REL, d.entry, site += 0x10);
        cpu->SP = uint16_t(cpu->SP + 8);
    }
}

void fm_note(bool on) {
    if (on) {
        for (uint8_t op : {0x00, 0x03}) {
            opl(uint8_t(0x20 + op), 0x21);  // sustained, multiplier 1
            opl(uint8_t(0x60 + op), 0xF0);  // instant attack, no decay
            opl(uint8_t(0x80 + op), 0x0F);  // sustain at full level, fast release
            opl(uint8_t(0xE0 + op), 0x00);  // sine
        }
        opl(0x40, 0x3F);  // the first operator silent
        opl(0x43, 0x00);  // the second at full level
        opl(0xC0, 0x01);  // both operators to the output
        opl(0xA0, uint8_t(FM_FNUM));
    }
    opl(0xB0, uint8_t((on ? 0x20 : 0) | FM_BLOCK << 2 | FM_FNUM >> 8));
}

void speaker(bool on) {
    if (on) {
        port_out8(0x43, 0xB6);
        port_out8(0x42, uint8_t(SPEAKER_DIVISOR));
        port_out8(0x42, uint8_t(SPEAKER_DIVISOR >> 8));
    }
    const uint8_t p61 = port_in8(0x61);
    port_out8(0x61, on ? uint8_t(p61 | 3) : uint8_t(p61 & ~3));
}

void program_timer(uint16_t reload) {
    port_out8(0x43, 0x36);
    port_out8(0x40, uint8_t(reload));
    port_out8(0x40, uint8_t(reload >> 8));
}

// main(argc, argv, envp).
void stand_in_main(CpuState* cpu) {
    const uint16_t argc = arg(cpu, 0), argv_off = arg(cpu, 1), argv_seg = arg(cpu, 2);
    char arg1[16] = {};
    if (argc == 2) guest_string(argv_seg, mem_read16(argv_seg, uint16_t(argv_off + 4)), arg1, sizeof arg1);
    if (std::strcmp(arg1, "e2e") != 0) dos_exit(cpu, EXIT_BAD_ARGS);

    call_at(cpu, 0x04A4, 0x00A2, 0x0200);  // mode Y
    load_palette(cpu);
    draw_sprites(cpu);

    program_timer(0x4000);
    save_vector(cpu, 8, OLD_INT8);
    save_vector(cpu, 9, OLD_INT9);
    set_vector(cpu, 8, seg(PROG), INT8_OFF);
    set_vector(cpu, 9, seg(PROG), INT9_OFF);
    wait_ticks(cpu, 10, 0x0400);

    call_at(cpu, PROG, MARK_KEY_WAIT, 0x0410);
    while (mem_read8(dgroup(), LAST_SCAN) != KEY_A_MAKE) back_edge(cpu, image_address(PROG, 0x0420));

    call_at(cpu, PROG, MARK_FM, 0x0430);
    fm_note(true);
    wait_ticks(cpu, 22, 0x0440);
    fm_note(false);
    call_at(cpu, PROG, MARK_SPEAKER, 0x0450);
    speaker(true);
    wait_ticks(cpu, 22, 0x0460);
    speaker(false);
    call_at(cpu, PROG, MARK_QUIET, 0x0470);
    wait_ticks(cpu, 8, 0x0480);

    set_vector(cpu, 8, mem_read16(dgroup(), OLD_INT8 + 2), mem_read16(dgroup(), OLD_INT8));
    set_vector(cpu, 9, mem_read16(dgroup(), OLD_INT9 + 2), mem_read16(dgroup(), OLD_INT9));
    program_timer(0);
    dos_exit(cpu, EXIT_OK);
}

void register_stand_in() {
    far_register(PROG, 0x0175, stand_in_main, "e2e_main", 0);
    far_register(PROG, INT8_OFF, int8_handler, "e2e_int8", FAR_FLAG_INTERRUPT);
    far_register(PROG, INT9_OFF, int9_handler, "e2e_int9", FAR_FLAG_INTERRUPT);
    far_register(PROG, MARK_KEY_WAIT, mark, "e2e_key_wait", 0);
    far_register(PROG, MARK_FM, mark, "e2e_fm_on", 0);
    far_register(PROG, MARK_SPEAKER, mark, "e2e_speaker_on", 0);
    far_register(PROG, MARK_QUIET, mark, "e2e_quiet", 0);
}

// ---- running the host ------------------------------------------------------------
// start_program with the real table in a child process whose folder is `cwd`
// (the settings file and the default executable path are looked up
// there, stderr goes to cwd/stderr.txt), driven by the scenario, the
// stand-in registered ahead of the game's routines and the rate log on.
// The process status, or -1 when it did not exit (a child that hangs is
// ended after a minute).
int run_host(const std::string& cwd, const std::vector<std::string>& args, e2e::Scenario stand_in) {
    stand_in.before_start([] {
        setenv("VAK_RATE_LOG", "1", 1);
        register_stand_in();  // the first registration of an address holds
    });
    return e2e::run_scenario(cwd, args, stand_in, 60).run.status;
}

// ---- reading the results ------------------------------------------------------
struct TraceLine {
    double t;
    std::string addr, name;
};

std::vector<TraceLine> read_trace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::istringstream in(read_file(path));
    TraceLine l;
    while (in >> l.t >> l.addr >> l.name) lines.push_back(l);
    return lines;
}

double trace_time(const std::vector<TraceLine>& trace, const std::string& name) {
    for (const TraceLine& l : trace)
        if (l.name == name) return l.t;
    ADD_FAILURE() << "no call of " << name << " in the trace";
    return 0;
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    uint32_t data_bytes = 0, riff_bytes = 0;
    std::vector<int16_t> left;
};

Wav read_wav(const std::string& path) {
    const std::string b = read_file(path);
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") || b.compare(36, 4, "data")) return w;
    auto u32 = [&b](size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    auto u16 = [&b](size_t at) {
        uint16_t v;
        std::memcpy(&v, b.data() + at, 2);
        return v;
    };
    w.riff_bytes = u32(4);
    w.channels = u16(22);
    w.rate = u32(24);
    w.bits = u16(34);
    w.data_bytes = u32(40);
    for (size_t at = 44; at + 4 <= b.size(); at += 4) {
        int16_t s;
        std::memcpy(&s, b.data() + at, 2);
        w.left.push_back(s);
    }
    return w;
}

struct Window {
    size_t from, to;
};
Window window(const Wav& w, double t0, double t1) {
    auto at = [&w](double t) { return std::min(w.left.size(), size_t(std::max(0.0, t) * w.rate)); };
    return {at(t0), at(t1)};
}

// Upward crossings of the middle of the signal, with a dead band so that
// small wobbles are not counted, per second.
double frequency(const Wav& w, Window win) {
    if (win.to <= win.from) return 0;
    int lo = 0, hi = 0;
    for (size_t i = win.from; i < win.to; ++i) lo = std::min<int>(lo, w.left[i]), hi = std::max<int>(hi, w.left[i]);
    const int mid = (lo + hi) / 2, band = (hi - lo) / 4;
    int crossings = 0, first = -1, last = -1;
    bool high = w.left[win.from] > mid;
    for (size_t i = win.from; i < win.to; ++i) {
        if (!high && w.left[i] > mid + band) {
            high = true;
            if (first < 0)
                first = int(i);
            else
                ++crossings;
            last = int(i);
        } else if (high && w.left[i] < mid - band) {
            high = false;
        }
    }
    return last > first ? crossings * double(w.rate) / (last - first) : 0;
}

double rms(const Wav& w, Window win) {
    double sum = 0;
    for (size_t i = win.from; i < win.to; ++i) sum += double(w.left[i]) * w.left[i];
    return win.to > win.from ? std::sqrt(sum / double(win.to - win.from)) : 0;
}

// The picture that the stand-in's draws give: palette indices through the
// six-bit DAC levels read straight from the folder's vak.dat, widened to
// eight bits by repeating the top bits.
std::string expected_picture(const std::string& vak_dat) {
    std::vector<uint8_t> idx(320 * 200, 0);
    for (const Draw& d : DRAWS) {
        const int left = d.opaque ? d.x : d.x - SPRITE_W / 2, top = d.opaque ? d.y : d.y - SPRITE_H / 2;
        for (int y = 0; y < SPRITE_H; ++y)
            for (int x = 0; x < SPRITE_W; ++x) {
                const int px = left + x, py = top + y;
                const uint8_t p = sprite_pixel(x, y);
                if (px < 0 || px >= 320 || py < 0 || py >= 200 || (!d.opaque && p == 0)) continue;
                idx[size_t(py * 320 + px)] = p;
            }
    }
    std::string rgb;
    for (uint8_t i : idx)
        for (int c = 0; c < 3; ++c) {
            const uint8_t level = uint8_t(vak_dat[size_t(3 * i + c)]);
            rgb.push_back(char(level << 2 | level >> 4));  // 0 -> 0, 32 -> 130, 63 -> 255
        }
    return rgb;
}

// ---- the runs -------------------------------------------------------------------
constexpr int RECORD_FPS = 10;

// One folder for every run of this program: vak-testgame's game folder
// and a folder per run for its files.
const TempDir& work() {
    static TempDir dir;
    static const bool made = e2e::make_folder(dir.file("game"));
    EXPECT_TRUE(made);
    return dir;
}
std::string game() { return work().file("game"); }
std::string out(const std::string& run, const std::string& name) { return work().file(run + "/" + name); }

// A run of the stand-in in folder `run`: the key A at 0.4 s, a screenshot
// at 0.3 s, a limit of 5 s, then `args` (a later option overrides an
// earlier one), driven by `scenario`. The process status.
int run_stand_in(const std::string& run, std::vector<std::string> args, const e2e::Scenario& scenario = {}) {
    std::filesystem::create_directories(out(run, "frames"));
    const std::vector<std::string> common = {"--verbose",
                                             "--seconds",
                                             "5",
                                             "--game",
                                             game(),
                                             "--args",
                                             " e2e",
                                             "--keys",
                                             "0.4:A",
                                             "--shots",
                                             "0.3:" + out(run, "shot.ppm")};
    args.insert(args.begin(), common.begin(), common.end());
    return run_host(work().file(run), args, scenario);
}

// The screenshot holds the stand-in's sprites through the folder's palette.
void expect_picture(const std::string& ppm) {
    const Image img = read_ppm(ppm);
    ASSERT_EQ(img.w, 320);
    ASSERT_EQ(img.h, 200);
    const std::string want = expected_picture(read_file(game() + "/VAK.DAT"));
    ASSERT_EQ(img.rgb.size(), want.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (img.rgb[i] != want[i] && wrong++ == 0) first = i / 3;
    EXPECT_EQ(wrong, 0u) << "first wrong pixel at x " << first % 320 << " y " << first / 320;
    if (have_tool("identify")) {
        EXPECT_EQ(run_command("identify -format '%w %h %m' " + ppm), "320 200 PPM");
    }
}

class HostStartUp : public ::testing::Test {
protected:
    // Two headless runs with the same options.
    static void SetUpTestSuite() {
        for (int n = 0; n < 2; ++n) {
            const std::string r = "headless" + std::to_string(n);
            status[n] =
                run_stand_in(r, {"--headless", "--wav", ::out(r, "out.wav"), "--trace-calls", ::out(r, "trace.txt"),
                                 "--record-frames", ::out(r, "frames"), "--record-fps", std::to_string(RECORD_FPS)});
        }
    }
    static std::string out(const std::string& name, int run = 0) {
        return ::out("headless" + std::to_string(run), name);
    }

    static int status[2];
};
int HostStartUp::status[2];

TEST_F(HostStartUp, ProgramEndsThroughDosWithItsCode) { EXPECT_EQ(status[0], EXIT_OK) << read_file(out("stderr.txt")); }

TEST_F(HostStartUp, VerboseRunReportsLoadScreenshotRateAndStatistics) {
    const std::string err = read_file(out("stderr.txt"));
    EXPECT_EQ(count_of(err, "loaded built-in image at 0800: 118640 bytes, 0 relocs; heap 38CD-9FFF\n"), 1u) << err;
    EXPECT_EQ(count_of(err, "[0.30s] screenshot " + out("shot.ppm") + "\n"), 1u) << err;
    // One second has passed once: one line of the rate log.
    EXPECT_EQ(count_of(err, "[  0s] PIT 72.8 Hz, IRQ0 delivered "), 1u) << err;
    EXPECT_EQ(count_of(err, "timer IRQs, 2 keyboard IRQs, "), 1u) << err;
    EXPECT_EQ(count_of(err, "exit 42 after 1.1"), 1u) << err;
    // Thirteen register writes for the note, one to release it.
    EXPECT_EQ(count_of(err, "audio stats: 14 opl writes, 0 voice clips, 0 voice frames\n"), 1u) << err;
    // Nothing else: no complaint about a service, a vector or a port.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        bool known = false;
        for (const char* start : {"loaded ", "[0.30s] screenshot ", "[  0s] PIT ", "exit 42 ", "audio stats: "})
            known = known || line.rfind(start, 0) == 0;
        EXPECT_TRUE(known) << line;
    }
}

TEST_F(HostStartUp, TraceHoldsTheProgramsCallsInOrderOnTheVirtualClock) {
    const std::vector<TraceLine> trace = read_trace(out("trace.txt"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"04A4:00A2", "set_mode_y"},     {"10A7:002D", "blit_sprite"},  {"10A7:030D", "blit_sprite_opaque"},
        {"10A7:002D", "blit_sprite"},    {"0000:3F00", "e2e_key_wait"}, {"0000:3F10", "e2e_fm_on"},
        {"0000:3F20", "e2e_speaker_on"}, {"0000:3F30", "e2e_quiet"}};
    ASSERT_EQ(trace.size(), expected.size()) << read_file(out("trace.txt"));
    for (size_t i = 0; i < trace.size(); ++i) {
        EXPECT_EQ(trace[i].addr, expected[i].first) << i;
        EXPECT_EQ(trace[i].name, expected[i].second) << i;
        if (i) {
            EXPECT_LE(trace[i - 1].t, trace[i].t) << i;
        }
    }
    // Ten ticks of the reprogrammed timer (the first one still at the
    // BIOS rate) before the key wait; the FM note ends the wait just after
    // the scripted key at 0.4 s; 22 ticks of 1/72.8 s each for each tone.
    const double tick = 0x4000 / 1193182.0;
    EXPECT_NEAR(trace_time(trace, "e2e_key_wait"), 65536 / 1193182.0 + 9 * tick, 0.002);
    EXPECT_NEAR(trace_time(trace, "e2e_fm_on"), 0.4, 0.002);
    EXPECT_NEAR(trace_time(trace, "e2e_speaker_on") - trace_time(trace, "e2e_fm_on"), 22 * tick, 0.002);
    EXPECT_NEAR(trace_time(trace, "e2e_quiet") - trace_time(trace, "e2e_speaker_on"), 22 * tick, 0.002);
}

TEST_F(HostStartUp, ScreenshotShowsTheDrawnSpritesThroughTheFoldersPalette) { expect_picture(out("shot.ppm")); }

TEST_F(HostStartUp, FramesAreRecordedAtTheChosenRateUntilTheEnd) {
    const Wav wav = read_wav(out("out.wav"));
    ASSERT_GT(wav.rate, 0u);
    // The run ends at the last poll, where the audio stops too; frame
    // boundaries fall every 14,268.18 us from the first at one frame, and
    // each due time (every 1/10 s from the first boundary) takes the first
    // boundary at or after it.
    const double end_us = double(wav.left.size()) * 1e6 / wav.rate, frame_us = 14268.184801529549;
    int want = 0;
    double due = 0;
    for (double b = frame_us; b <= end_us; b += frame_us)
        if (b >= due) {
            due = (want ? due : b) + 1e6 / RECORD_FPS;
            ++want;
        }
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(out("frames"))) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(int(files.size()), want);
    EXPECT_EQ(files.front(), "frame_000000.ppm");
    char last[32];
    std::snprintf(last, sizeof last, "frame_%06d.ppm", want - 1);
    EXPECT_EQ(files.back(), last);
    // The picture is complete before the first frame boundary and stays.
    EXPECT_EQ(read_file(out("frames/" + files.back())), read_file(out("shot.ppm")));
}

TEST_F(HostStartUp, WavCarriesTheFmNoteAndTheSpeakerToneAtTheirPitches) {
    const Wav wav = read_wav(out("out.wav"));
    ASSERT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.data_bytes, 4 * wav.left.size());
    EXPECT_EQ(wav.riff_bytes, 36 + wav.data_bytes);
    if (have_tool("soxi")) {
        EXPECT_EQ(run_command("soxi -r " + out("out.wav")), "44100\n");
        EXPECT_EQ(run_command("soxi -s " + out("out.wav")), std::to_string(wav.left.size()) + "\n");
    }

    const std::vector<TraceLine> trace = read_trace(out("trace.txt"));
    const double fm = trace_time(trace, "e2e_fm_on"), spk = trace_time(trace, "e2e_speaker_on"),
                 quiet = trace_time(trace, "e2e_quiet");
    const Window before = window(wav, 0, fm - 0.01), fm_win = window(wav, fm + 0.05, spk - 0.01),
                 spk_win = window(wav, spk + 0.05, quiet - 0.01), after = window(wav, quiet + 0.02, 1e9);
    const double fm_hz = FM_FNUM * 49716.0 / (1 << (20 - FM_BLOCK)), spk_hz = 1193182.0 / SPEAKER_DIVISOR;
    EXPECT_NEAR(frequency(wav, fm_win), fm_hz, fm_hz * 0.01);
    EXPECT_NEAR(frequency(wav, spk_win), spk_hz, spk_hz * 0.01);
    EXPECT_GT(rms(wav, fm_win), 1000);
    EXPECT_GT(rms(wav, spk_win), 1000);
    EXPECT_LT(rms(wav, before), 50);
    EXPECT_LT(rms(wav, after), 50);
}

// Without the key the program waits until the time limit ends the run:
// status 0, and the shutdown still finishes the captures.
TEST(HostTimeLimit, EndsTheRunWithStatusZeroAndFinishedCaptures) {
    const std::string r = "limit";
    const int status = run_stand_in(r, {"--headless", "--seconds", "0.5", "--keys", "", "--wav", out(r, "out.wav"),
                                        "--trace-calls", out(r, "trace.txt")});
    const std::string err = read_file(out(r, "stderr.txt"));
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(count_of(err, "exit 0 after 0.50 s: "), 1u) << err;
    const Wav wav = read_wav(out(r, "out.wav"));
    EXPECT_EQ(wav.data_bytes, 4 * wav.left.size());
    // Audio up to the poll before the one that ended the run, at most a
    // frame's length earlier.
    EXPECT_LE(wav.left.size(), 22050u);
    EXPECT_GE(wav.left.size(), size_t((0.5 - 0.0143) * 44100));
    const std::vector<TraceLine> trace = read_trace(out(r, "trace.txt"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().name, "e2e_key_wait");
}

TEST_F(HostStartUp, TwoIdenticalRunsLeaveIdenticalFiles) {
    EXPECT_EQ(status[1], status[0]);
    for (const char* name : {"shot.ppm", "out.wav", "trace.txt", "frames/frame_000000.ppm"}) {
        const std::string a = read_file(out(name, 0)), b = read_file(out(name, 1));
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name;
    }
}

// The same program in a window (SDL's dummy drivers): the real clock, the
// presentation, the window's events and the audio device. On the real
// clock a scripted key may come and go before the program looks (a slow
// start on a busy machine), so the key A is a window event: down once the
// program waits for it, up once its handler has seen it.
TEST(HostWindowed, RunsOnTheRealClockWithPresentationAndAudioDevice) {
    e2e::Scenario key;
    key.then("key_wait", e2e::entered("e2e_key_wait"), [](e2e::Driver& d) { d.window_key(e2e::key::A, true); });
    key.then(
        "key_seen", [] { return e2e::dg8(LAST_SCAN) == KEY_A_MAKE; },
        [](e2e::Driver& d) { d.window_key(e2e::key::A, false); });
    const int status = run_stand_in("windowed", {"--no-launcher", "--keys", ""}, key);
    const std::string err = read_file(out("windowed", "stderr.txt"));
    EXPECT_EQ(status, EXIT_OK) << err;
    EXPECT_EQ(count_of(err, "host init: video "), 1u) << err;
    EXPECT_EQ(count_of(err, "host time: present "), 1u) << err;
    EXPECT_EQ(count_of(err, "audio: no output device"), 0u) << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m,
                                  std::regex("exit 42 after ([0-9.]+) s: [0-9]+ timer IRQs, 2 keyboard "
                                             "IRQs, ([0-9]+) frames")))
        << err;
    // On the real clock the run lasts at least its waits: 62 ticks.
    EXPECT_GE(std::stod(m[1]), 62 * 0x4000 / 1193182.0);
    EXPECT_GT(std::stoi(m[2]), 0);
    EXPECT_EQ(count_of(err, "audio stats: 14 opl writes, "), 1u) << err;
    expect_picture(out("windowed", "shot.ppm"));
}

}  // namespace
