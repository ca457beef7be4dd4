// The host start-up with doubles for the devices and the launcher and a
// double of the DOS program's main at 0000:0175. Every run has a temporary
// folder as its current folder, so the settings file lands there.
#include "runtime/host/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "runtime/dos/dos.h"
#include "runtime/host/capture.h"
#include "runtime/host/exit.h"
#include "runtime/host/machine.h"
#include "runtime/host/quit.h"
#include "support/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t DGROUP = 0x22DF;

// What the doubles saw.
struct Seen {
    std::vector<std::string> calls;
    bool dos_main_ran = false;
    CpuState cpu_at_entry{};
    uint16_t stack[7]{};
    std::vector<std::string> argv;
    uint16_t argv_ptrs[16][2]{};
    uint8_t block[0x200]{};
    Config launcher_cfg{};
    std::string psp_tail;
    std::vector<uint8_t> dgroup_bytes;  // DGROUP 0x2170..0x24C3 at entry
};
Seen seen;

// What the doubles do.
struct Script {
    int launcher_result = 1;
    std::function<void(Config*)> launcher_edit;
    int video_result = 0;
    int audio_result = 0;
    std::function<void(CpuState*)> dos_main = [](CpuState* cpu) { cpu->AX = 0; };
};
Script script;

void log_call(const std::string& s) { seen.calls.push_back(s); }

void dos_main_double(CpuState* cpu) {
    seen.dos_main_ran = true;
    seen.cpu_at_entry = *cpu;
    for (int i = 0; i < 7; ++i) seen.stack[i] = mem_read16(cpu->SS, uint16_t(cpu->SP + 2 * i));
    const uint16_t argc = seen.stack[2], argv_off = seen.stack[3], block = seen.stack[4];
    for (uint16_t i = 0; i < 0x200; ++i) seen.block[i] = mem_read8(block, i);
    for (uint16_t i = 0; i <= argc && i < 16; ++i) {
        seen.argv_ptrs[i][0] = mem_read16(block, uint16_t(argv_off + 4 * i));
        seen.argv_ptrs[i][1] = mem_read16(block, uint16_t(argv_off + 4 * i + 2));
    }
    seen.argv.clear();
    for (uint16_t i = 0; i < argc; ++i) {
        std::string s;
        for (uint16_t o = seen.argv_ptrs[i][0]; mem_read8(seen.argv_ptrs[i][1], o); ++o)
            s += char(mem_read8(seen.argv_ptrs[i][1], o));
        seen.argv.push_back(s);
    }
    const uint16_t psp = uint16_t(load_segment - 0x10);
    seen.psp_tail.assign(reinterpret_cast<const char*>(guest_mem + linear(psp, 0x81)), mem_read8(psp, 0x80));
    seen.dgroup_bytes.clear();
    for (uint16_t o = 0x2170; o < 0x24C4; ++o) seen.dgroup_bytes.push_back(mem_read8(DGROUP, o));
    log_call("dos main");
    script.dos_main(cpu);
}

HostServices doubles() {
    HostServices s{};
    s.launcher_run = [](Config* c) {
        seen.launcher_cfg = *c;
        log_call("launcher");
        if (script.launcher_edit) script.launcher_edit(c);
        return script.launcher_result;
    };
    s.launcher_record = [](const char* out, const char* game) {
        log_call(std::string("record ") + out + " " + game);
        return 17;
    };
    s.set_infinite_shields = [](int on) { log_call("shields " + std::to_string(on)); };
    s.arranged_set_dir = [](const char* d) { log_call(std::string("music dir ") + d); };
    s.arranged_enable = [](int on) { log_call("arranged " + std::to_string(on)); };
    s.set_master_volume = [](int v) { log_call("master " + std::to_string(v)); };
    s.set_music_volume = [](int v) { log_call("music " + std::to_string(v)); };
    s.set_sfx_volume = [](int v) { log_call("sfx " + std::to_string(v)); };
    s.set_voice_volume = [](int v) { log_call("voice " + std::to_string(v)); };
    s.video_init = [](const HostOptions& o) {
        log_call("video " + std::to_string(o.headless));
        return script.video_result;
    };
    s.audio_init = [](int rate, bool open) {
        log_call("audio " + std::to_string(rate) + " " + std::to_string(open));
        return script.audio_result;
    };
    s.bios_setup = [] { log_call("bios"); };
    s.host_stats = [] { return HostStats{1, 2, 3, 4, 5}; };
    s.audio_stats = [] { return AudioStats{6, 7, 8, 9}; };
    s.video_shutdown = [] { log_call("video shutdown"); };
    s.audio_close = [] { log_call("audio close"); };
    s.arranged_shutdown = [] { log_call("music shutdown"); };
    return s;
}

// The machine each run starts from: the natives, and the double as the DOS
// program.
void fresh_machine() {
    MachineParts parts{};
    parts.natives = true;
    parts.register_program = [] { register_double(0, 0x0175, dos_main_double, "f_0000_0175"); };
    machine_start(parts);
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        script = Script{};
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        unsetenv("APPDATA");
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        machine_reset();  // no files left open, no exit hooks set
    }
    // Each run on a fresh machine, as a process starts. The arguments stay
    // alive after the run, as a process's do: the run options point into
    // them.
    int run(std::vector<std::string> args, const HostServices& services = doubles()) {
        fresh_machine();
        args.insert(args.begin(), "vaktolbrin");
        arg_text = std::move(args);
        argv.clear();
        for (std::string& a : arg_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        return host_main(int(arg_text.size()), argv.data(), services);
    }
    int run_capturing(std::vector<std::string> args, std::string& err) {
        testing::internal::CaptureStderr();
        int status = run(std::move(args));
        err = testing::internal::GetCapturedStderr();
        return status;
    }
    void write(const std::string& path, const std::string& bytes) {
        if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The texts that tell the program's executable, laid into a module
    // that starts at file offset `module_at`.
    static void put_program_texts(std::string& exe, size_t module_at) {
        for (const gd::DgroupTexts& a : gd::executable_anchors) {
            std::memcpy(exe.data() + module_at + gd::DGROUP_IMAGE + a.off, a.texts.data(), a.texts.size());
            exe[module_at + gd::DGROUP_IMAGE + a.off + a.texts.size()] = 0;
        }
    }
    // A valid MZ executable of the program: a two-paragraph header, no
    // relocations, zeros but for the program's texts. Its verbose line.
    std::string write_exe(const std::string& path) {
        constexpr unsigned size = 120000, module = size - 32;
        std::string exe(size, '\0');
        const uint16_t header[] = {0x5A4D, uint16_t(size % 512), uint16_t((size + 511) / 512), 0, 2};
        std::memcpy(exe.data(), header, sizeof header);
        put_program_texts(exe, 32);
        write(path, exe);
        char line[128];
        std::snprintf(line, sizeof line, "loaded %s at 0800: %u bytes, 0 relocs; heap %04X-9FFF\n", path.c_str(),
                      module, (module + 15) / 16 + 0x0800);
        return line;
    }
    bool called(const std::string& what) {
        return std::find(seen.calls.begin(), seen.calls.end(), what) != seen.calls.end();
    }

    TempDir dir;
    fs::path old_cwd;
    std::vector<std::string> arg_text;
    std::vector<char*> argv;
};

// ---- the DOS program's entry state ---------------------------------------------

TEST_F(Startup, CpuArgumentBlockAndStackForShortAndLongTails) {
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += " w" + std::to_string(i);
    // 200 characters: the tokens come from the first 127, which end
    // inside the third word.
    const std::string long_word(120, 'x');
    std::string long_tail = " " + long_word + " abcdefghij";
    while (long_tail.size() < 200) long_tail += " y";
    const struct {
        std::string tail;
        std::vector<std::string> argv;
    } cases[] = {
        {"", {"C:\\VAK\\VAK.EXE"}},
        {" a\tbb  ccc ", {"C:\\VAK\\VAK.EXE", "a", "bb", "ccc"}},
        {twenty,
         {"C:\\VAK\\VAK.EXE", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "w12", "w13"}},
        {long_tail, {"C:\\VAK\\VAK.EXE", long_word, "abcde"}},
    };
    for (const auto& c : cases) {
        seen = Seen{};
        ASSERT_EQ(run({"--headless", "--args", c.tail}), 0);
        ASSERT_TRUE(seen.dos_main_ran);
        const CpuState& r = seen.cpu_at_entry;
        EXPECT_EQ(r.AX | r.BX | r.CX | r.DX | r.SI | r.DI | r.BP, 0);
        EXPECT_EQ(r.CF | r.ZF | r.SF | r.OF | r.PF | r.AF | r.DF, 0);
        EXPECT_EQ(r.IF, 1);
        EXPECT_EQ(r.CS, 0x0800);
        EXPECT_EQ(r.DS, DGROUP);
        EXPECT_EQ(r.ES, DGROUP);
        EXPECT_EQ(r.SS, DGROUP);
        EXPECT_EQ(r.SP, 0x2CBE - 10 - 4);

        // The built-in image's arena starts at 38CD; the C-library file
        // block (20 paragraphs) comes first, then the argument block.
        const uint16_t block = 0x38E1;
        const uint16_t argc = uint16_t(c.argv.size());
        const uint16_t expected_stack[7] = {0, 0, argc, 0, block, uint16_t(4 * argc + 4), block};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(seen.stack[i], expected_stack[i]) << "stack word " << i;
        EXPECT_EQ(seen.argv, c.argv);
        uint16_t at = 0x40;
        for (uint16_t i = 0; i < argc; ++i) {
            EXPECT_EQ(seen.argv_ptrs[i][0], at);
            EXPECT_EQ(seen.argv_ptrs[i][1], block);
            at = uint16_t(at + c.argv[i].size() + 1);
        }
        for (int i = 0; i < 8; ++i) EXPECT_EQ(seen.block[4 * argc + i], 0) << "terminators";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.block + 0x40)), "C:\\VAK\\VAK.EXE");
        EXPECT_EQ(seen.psp_tail, c.tail.substr(0, 126));
    }
}

TEST_F(Startup, LoadsAnExecutableAndClearsTheZeroInitialisedData) {
    // An MZ file with one relocation whose module reaches past DGROUP's
    // zero-initialised area, every byte 0x5A.
    const uint32_t module = gd::DGROUP_IMAGE + 0x2500;
    std::string exe(32 + module, char(0x5A));
    const uint32_t size = uint32_t(exe.size());
    const uint16_t header[] = {
        0x5A4D, uint16_t(size % 512), uint16_t((size + 511) / 512), 1, 2, 0, 0xFFFF, 0, 0, 0, 0, 0, 0x1C, 0};
    std::memcpy(exe.data(), header, sizeof header);
    const uint16_t reloc[2] = {0x0010, 0x0000};  // the word at image 0000:0010
    std::memcpy(exe.data() + 0x1C, reloc, 4);
    put_program_texts(exe, 32);
    write("game/VAK_EN.EXE", exe);

    std::string err;
    ASSERT_EQ(run_capturing({"--headless", "--verbose", "--game", "game"}, err), 0);
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "loaded game/VAK_EN.EXE at 0800: 119536 bytes, 1 relocs; heap 252F-9FFF\n");
    EXPECT_EQ(mem_read16(0x0800, 0x0010), 0x5A5A + 0x0800);
    ASSERT_EQ(seen.dgroup_bytes.size(), 0x354u);
    EXPECT_EQ(seen.dgroup_bytes.front(), 0x5A);  // 0x2170
    EXPECT_EQ(seen.dgroup_bytes[3], 0x5A);       // 0x2173
    for (size_t i = 4; i < 0x350; ++i) ASSERT_EQ(seen.dgroup_bytes[i], 0) << std::hex << 0x2170 + i;
    EXPECT_EQ(seen.dgroup_bytes[0x350], 0x5A);  // 0x24C0
    EXPECT_EQ(seen.stack[4], 0x252F + 20);      // the argument block after the file block
}

// ---- the command line ----------------------------------------------------------------

TEST_F(Startup, UnknownArgumentIsNamedBeforeTheUsage) {
    const std::string usage =
        "usage: vaktolbrin [--game DIR] [--exe FILE] [--args \" a v\"] [--scale N] [--verbose]\n"
        "       [--headless] [--seconds S] [--keys \"T:KEY,...\"] [--shots \"T:f.ppm,...\"]\n"
        "       [--record-frames DIR] [--record-fps FPS] [--record-launcher DIR] [--wav f.wav]\n"
        "       [--no-launcher] [--trace-calls FILE]\n";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--headless", "--bogus"}, "unknown option \"--bogus\"\n"},
        {{"--gam", "demo", "--headless"}, "unknown option \"--gam\"\n"},
        {{"--game=demo"}, "unknown option \"--game=demo\"\n"},
        {{"--headless", "demo"}, "unknown argument \"demo\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string err;
        EXPECT_EQ(run_capturing(c.args, err), 2);
        EXPECT_EQ(err, c.line + usage);
        EXPECT_FALSE(seen.dos_main_ran);
        EXPECT_TRUE(seen.calls.empty());
    }
}

TEST_F(Startup, OptionWithoutItsValueEndsWithStatusTwo) {
    for (const char* option : {"--game", "--exe", "--args", "--scale", "--record-launcher", "--seconds", "--keys",
                               "--shots", "--record-frames", "--record-fps", "--wav", "--trace-calls"}) {
        EXPECT_EXIT(run({"--headless", option}), testing::ExitedWithCode(2),
                    std::string("^") + option + " needs a value\n$")
            << option;
    }
}

TEST_F(Startup, OptionsFillTheRunOptions) {
    ASSERT_EQ(run({"--headless", "--seconds", "2.5", "--wav", "a.wav", "--shots", "1:s.ppm", "--record-frames", "fr",
                   "--record-fps", "30", "--keys", "1:ESC", "--scale", "2", "--scale", "5", "--verbose"}),
              0);
    const HostOptions& o = host_options;
    EXPECT_EQ(o.headless, 1);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_STREQ(o.wav_path, "a.wav");
    EXPECT_STREQ(o.shots_spec, "1:s.ppm");
    EXPECT_STREQ(o.record_frames_dir, "fr");
    EXPECT_EQ(o.record_fps, 30.0);
    EXPECT_STREQ(o.keys_spec, "1:ESC");
    EXPECT_EQ(o.scale, 5);  // the later one counts
    EXPECT_EQ(o.verbose, 1);
    EXPECT_EQ(o.fullscreen, 0);
    EXPECT_EQ(o.aspect_4_3, 1);
    EXPECT_EQ(o.autofire, 0);
}

TEST_F(Startup, TraceOfFarCalls) {
    script.dos_main = [](CpuState* cpu) {
        call_far(cpu, nullptr, gd::CLIB_REL, 0x2214, 0x0800, 0x0200);  // rand
        cpu->AX = uint16_t(cpu->AX == 41 ? 0 : 1);                     // the first number of the sequence
    };
    ASSERT_EQ(run({"--headless", "--trace-calls", "trace.txt"}), 0);
    std::ifstream in("trace.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("134D:2214 rand"), std::string::npos) << line;

    // A trace that cannot be opened: the run goes on and ends as a failed
    // capture.
    seen = Seen{};
    std::string err;
    EXPECT_EQ(run_capturing({"--headless", "--trace-calls", "no/such/folder/t.txt"}, err), CAPTURE_FAILED_STATUS);
    EXPECT_EQ(err, "capture: cannot write no/such/folder/t.txt: No such file or directory\n");
    EXPECT_TRUE(seen.dos_main_ran);
}

// ---- settings and launcher -------------------------------------------------------------

TEST_F(Startup, LauncherRunsOnlyForAnInteractiveRun) {
    const std::vector<std::string> skipping[] = {
        {"--headless"}, {"--keys", "1:ESC"}, {"--shots", "1:a.ppm"}, {"--record-frames", "f"}, {"--no-launcher"}};
    for (const auto& args : skipping) {
        seen = Seen{};
        EXPECT_EQ(run(args), 0);
        EXPECT_FALSE(called("launcher")) << args[0];
        EXPECT_TRUE(seen.dos_main_ran);
    }

    for (int result : {0, -1}) {
        seen = Seen{};
        script.launcher_result = result;
        EXPECT_EQ(run({}), 0);
        EXPECT_TRUE(called("launcher"));
        EXPECT_FALSE(seen.dos_main_ran);
        EXPECT_EQ(seen.calls.size(), 1u);
    }
    EXPECT_STREQ(seen.launcher_cfg.game_dir, "vak-tolbrin");
    EXPECT_STREQ(seen.launcher_cfg.exe_path, "work/VAK_EN_FINAL.EXE");
    EXPECT_EQ(seen.launcher_cfg.scale, 3);
    EXPECT_TRUE(fs::exists("vaktolbrin.ini"));  // the settings were looked for here

    seen = Seen{};
    HostServices no_launcher = doubles();
    no_launcher.launcher_run = nullptr;
    EXPECT_EQ(run({}, no_launcher), 0);
    EXPECT_TRUE(seen.dos_main_ran);
}

TEST_F(Startup, LauncherChoicesReachTheRun) {
    fs::create_directory("chosen");
    script.launcher_edit = [](Config* c) {
        std::strcpy(c->game_dir, "chosen");
        std::strcpy(c->exe_path, "chosen.exe");
        c->scale = 4, c->fullscreen = 1, c->aspect_4_3 = 0, c->autofire = 0, c->infinite_shields = 1;
        c->sfx_mode = 1;
    };
    const std::string loaded = write_exe("chosen.exe");
    std::string err;
    ASSERT_EQ(run_capturing({"--game", "g", "--exe", "e.exe", "--scale", "2", "--verbose"}, err), 0);
    EXPECT_STREQ(seen.launcher_cfg.game_dir, "g");
    EXPECT_STREQ(seen.launcher_cfg.exe_path, "e.exe");
    EXPECT_EQ(seen.launcher_cfg.scale, 2);
    EXPECT_EQ(host_options.scale, 4);
    EXPECT_EQ(host_options.fullscreen, 1);
    EXPECT_EQ(host_options.aspect_4_3, 0);
    EXPECT_EQ(host_options.autofire, 0);
    EXPECT_TRUE(called("shields 1"));
    EXPECT_TRUE(called("music dir chosen/enhanced_music"));
    EXPECT_STREQ(dos_game_dir(), "chosen");
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), loaded);
    EXPECT_EQ(seen.argv, (std::vector<std::string>{"C:\\VAK\\VAK.EXE", "i", "v"}));

    seen = Seen{};
    script.launcher_edit = nullptr;
    ASSERT_EQ(run({"--scale", "0"}), 0);
    EXPECT_EQ(seen.launcher_cfg.scale, 3);  // only a positive scale goes to the launcher
}

TEST_F(Startup, WithoutArgumentsTheSettingsFileFeedsTheLauncherAndTheRun) {
    fs::create_directory("saved");
    write("vaktolbrin.ini", "game_dir = saved\nexe_path = saved/x.exe\nscale = 2\nfullscreen = 1\n");
    ASSERT_EQ(run({}), 0);
    EXPECT_STREQ(seen.launcher_cfg.game_dir, "saved");
    EXPECT_STREQ(seen.launcher_cfg.exe_path, "saved/x.exe");
    EXPECT_EQ(seen.launcher_cfg.scale, 2);
    EXPECT_EQ(host_options.scale, 2);
    EXPECT_EQ(host_options.fullscreen, 1);
    EXPECT_STREQ(dos_game_dir(), "saved");
    EXPECT_TRUE(called("music dir saved/enhanced_music"));
}

TEST_F(Startup, CommandTailComesFromTheSettingsUnlessScripted) {
    const struct {
        const char* ini;
        std::vector<std::string> args;
        std::vector<std::string> tail;
    } cases[] = {
        {"", {"--no-launcher", "--args", " x y"}, {"a", "v"}},
        {"sfx_mode = 1\n", {"--no-launcher"}, {"i", "v"}},
        {"sfx_mode = 2\n", {"--no-launcher"}, {"a", "v"}},
        {"music_type = 2\nsfx_mode = 1\n", {"--no-launcher"}, {"m", "v"}},
        {"music_type = 3\n", {"--record-frames", "f"}, {"s", "v"}},
        {"music_type = 2\n", {"--headless", "--args", "q  r\tz"}, {"q", "r", "z"}},
        {"music_type = 2\n", {"--keys", "1:ESC"}, {"a", "v"}},
        {"music_type = 3\n", {"--shots", "1:a.ppm", "--args", "s"}, {"s"}},
    };
    for (const auto& c : cases) {
        write("vaktolbrin.ini", c.ini);
        seen = Seen{};
        ASSERT_EQ(run(c.args), 0);
        std::vector<std::string> expected{"C:\\VAK\\VAK.EXE"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(seen.argv, expected) << c.ini << c.args[0];
    }
}

TEST_F(Startup, StartUpOrderMusicAndVolumes) {
    write("vaktolbrin.ini",
          "music_type = 1\nvolume_master = 10\nvolume_music = 20\nvolume_sfx = 30\n"
          "volume_voice = 40\ngame_dir = ignored\n");
    ASSERT_EQ(run({"--headless", "--game", "gd"}), 0);
    EXPECT_EQ(seen.calls,
              (std::vector<std::string>{"music dir gd/enhanced_music", "arranged 1", "master 10", "music 20", "sfx 30",
                                        "voice 40", "video 1", "audio 44100 0", "bios", "dos main", "video shutdown",
                                        "audio close", "music shutdown"}));
    EXPECT_EQ(dos_exit_hook, exit_to_main);
    EXPECT_EQ(host_exit_hook, exit_to_main);
}

TEST_F(Startup, RecordingTheLauncherRunsNothingElse) {
    EXPECT_EQ(run({"--record-launcher", "frames", "--game", "g"}), 17);
    EXPECT_EQ(seen.calls, std::vector<std::string>{"record frames g"});
    EXPECT_EQ(run({"--record-launcher", "frames"}), 17);
    EXPECT_EQ(seen.calls.back(), "record frames vak-tolbrin");
    EXPECT_FALSE(fs::exists("vaktolbrin.ini"));
}

// ---- names longer than the program holds -------------------------------------------------

// A name as the messages show one longer than 80 characters.
std::string shown(const std::string& name) { return name.substr(0, 48) + "..." + name.substr(name.size() - 28); }

// A path of n characters whose every part differs.
std::string long_path(size_t n) {
    std::string p;
    for (size_t i = 0; p.size() < n; ++i) p.append("d").append(std::to_string(i)).append("/");
    return p.substr(0, n);
}

// A game folder longer than the program holds ends the run with a line that
// names it, from the command line (before anything else) or from the
// settings through the launcher; an executable path that long is passed
// over with a line, as one that is not there. Nothing is cut to a shorter
// name that could open something else.
TEST_F(Startup, NamesLongerThanTheProgramHolds) {
    const std::string folder = long_path(1100), exe = long_path(1100) + ".exe";
    std::string err;
    EXPECT_EQ(run_capturing({"--headless", "--game", folder}, err), 1);
    EXPECT_EQ(err, "game folder " + shown(folder) + ": too long (1,100 bytes; at most 1,023)\n");
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_FALSE(fs::exists("vaktolbrin.ini"));

    const std::string longest = long_path(1023);
    EXPECT_EQ(run_capturing({"--headless", "--game", longest}, err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(dos_game_dir(), longest);

    const std::string loaded = write_exe("g/VAK_EN_FINAL.EXE");
    seen = Seen{};
    EXPECT_EQ(run_capturing({"--headless", "--verbose", "--game", "g", "--exe", exe}, err), 0);
    EXPECT_EQ(err.substr(0, err.find(loaded) + loaded.size()),
              "executable " + shown(exe) + ": too long (1,104 bytes; at most 1,023)\n" + loaded);
    EXPECT_TRUE(seen.dos_main_ran);

    // From the settings file, which keeps 1,024 characters of each.
    write("vaktolbrin.ini", "game_dir = g\nexe_path = " + exe + "\n");
    seen = Seen{};
    EXPECT_EQ(run_capturing({"--verbose"}, err), 0);
    EXPECT_EQ(err.substr(0, err.find(loaded) + loaded.size()),
              "executable " + shown(exe.substr(0, 1024)) + ": too long (more than 1,023 bytes)\n" + loaded);
    EXPECT_TRUE(seen.dos_main_ran);

    write("vaktolbrin.ini", "game_dir = " + folder + "\n");
    seen = Seen{};
    EXPECT_EQ(run_capturing({}, err), 1);
    EXPECT_EQ(err, "game folder " + shown(folder.substr(0, 1024)) + ": too long (more than 1,023 bytes)\n");
    EXPECT_EQ(seen.calls, std::vector<std::string>{"launcher"});
}

// ---- the executable ----------------------------------------------------------------

TEST_F(Startup, ExecutableSearchOrder) {
    const std::string builtin = "loaded built-in image at 0800: 118640 bytes, 0 relocs; heap 38CD-9FFF\n";
    const struct {
        std::vector<const char*> present;
        const char* loaded;  // null: the built-in image
        bool small = false;  // the present files are too small to be taken
    } cases[] = {
        {{"mine.exe", "g/VAK_EN_FINAL.EXE"}, "mine.exe"},
        {{"g/VAK_EN_FINAL.EXE", "g/VAK_EN.EXE", "work/VAK_EN_FINAL.EXE"}, "g/VAK_EN_FINAL.EXE"},
        {{"g/VAK_EN.EXE", "work/VAK_EN_FINAL.EXE"}, "g/VAK_EN.EXE"},
        {{"work/VAK_EN_FINAL.EXE"}, "work/VAK_EN_FINAL.EXE"},
        {{}, nullptr},
        // The chosen file opens, so it is the one tried; the loader passes
        // it over for the built-in image, which the line then names.
        {{"mine.exe", "g/VAK_EN_FINAL.EXE"}, nullptr, true},
    };
    for (const auto& c : cases) {
        for (const char* p : {"mine.exe", "g/VAK_EN_FINAL.EXE", "g/VAK_EN.EXE", "work/VAK_EN_FINAL.EXE"}) fs::remove(p);
        std::string want = builtin;
        for (const char* p : c.present) {
            const std::string line = c.small ? (write(p, "small"), builtin) : write_exe(p);
            if (c.loaded && std::string(p) == c.loaded) want = line;
        }
        std::string err;
        ASSERT_EQ(run_capturing({"--headless", "--verbose", "--game", "g", "--exe", "mine.exe"}, err), 0);
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), want);
    }
}

TEST_F(Startup, LoaderAndVideoFailuresGiveStatusOne) {
    std::string exe(100000, 'x');
    exe[0] = 'M', exe[1] = 'Z', exe[4] = char(0xFF), exe[5] = char(0xFF);  // more pages than the file has
    write("bad.exe", exe);
    std::string err;
    EXPECT_EQ(run_capturing({"--headless", "--exe", "bad.exe"}, err), 1);
    EXPECT_EQ(err, "bad.exe: bad header\n");
    EXPECT_FALSE(seen.dos_main_ran);

    script.video_result = -1;
    EXPECT_EQ(run({"--headless"}), 1);
    EXPECT_FALSE(seen.dos_main_ran);
}

TEST_F(Startup, MissingAudioDeviceIsReportedOnlyWithAWindow) {
    script.audio_result = -1;
    std::string err;
    EXPECT_EQ(run_capturing({"--no-launcher"}, err), 0);
    EXPECT_EQ(err, "audio: no output device, continuing silently\n");
    EXPECT_TRUE(seen.dos_main_ran);
    EXPECT_EQ(run_capturing({"--headless"}, err), 0);
    EXPECT_EQ(err, "");

    script.audio_result = 0;
    EXPECT_EQ(run_capturing({"--no-launcher", "--verbose"}, err), 0);
    EXPECT_TRUE(testing::internal::RE::PartialMatch(err, "\nhost init: video [0-9]+ ms, audio [0-9]+ ms\n")) << err;
}

// ---- the ways out ----------------------------------------------------------------------

// The signal handlers come first of all. An end asked for before the DOS
// program runs is a plain stop at the start-up's next step, with status 0:
// before the settings file is looked for, after the launcher, or instead of
// the DOS program's main once the devices have started (which are shut
// down as after any run).
// The step at which a signal asks for the end (null: none does).
const char* end_at = nullptr;
void step(const char* here) {
    log_call(here);
    if (end_at && !std::strcmp(end_at, here)) quit_request();
}

TEST_F(Startup, SignalHandlersComeFirstAndAnEarlyEndIsAPlainStop) {
    HostServices services = doubles();
    services.quit_signals_install = [] { step("signals"); };
    services.bios_setup = [] { step("bios"); };
    script.launcher_edit = [](Config*) {
        if (end_at && !std::strcmp(end_at, "launcher")) quit_request();
    };
    const std::vector<std::string> devices = {"signals",       "music dir vak-tolbrin/enhanced_music",
                                              "arranged 0",    "master 100",
                                              "music 100",     "sfx 100",
                                              "voice 100",     "video 0",
                                              "audio 44100 1", "bios"};
    const std::vector<std::string> shutdown = {"video shutdown", "audio close", "music shutdown"};
    std::vector<std::string> whole_run = devices;
    whole_run.push_back("dos main");
    whole_run.insert(whole_run.end(), shutdown.begin(), shutdown.end());
    std::vector<std::string> without_main = devices;
    without_main.insert(without_main.end(), shutdown.begin(), shutdown.end());
    std::vector<std::string> with_launcher = {"signals", "launcher", "shields 0"};
    with_launcher.insert(with_launcher.end(), whole_run.begin() + 1, whole_run.end());
    const struct {
        const char* at;
        std::vector<std::string> args;
        std::vector<std::string> calls;
        bool settings_looked_for;
    } cases[] = {
        {nullptr, {"--no-launcher"}, whole_run, true},
        {nullptr, {}, with_launcher, true},
        {"signals", {"--no-launcher"}, {"signals"}, false},
        {"signals", {}, {"signals"}, false},
        {"launcher", {}, {"signals", "launcher", "shields 0"}, true},
        {"bios", {"--no-launcher"}, without_main, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at ? c.at : "no end asked") + (c.args.empty() ? " with the launcher" : ""));
        fs::remove("vaktolbrin.ini");
        seen = Seen{};
        end_at = c.at;
        EXPECT_EQ(run(c.args, services), 0);
        EXPECT_EQ(seen.calls, c.calls);
        EXPECT_EQ(fs::exists("vaktolbrin.ini"), c.settings_looked_for);
    }
    end_at = nullptr;
}

TEST_F(Startup, ExitPathsAndStatus) {
    const struct {
        const char* what;
        std::function<void(CpuState*)> end;
        int status;
        const char* verbose;
    } cases[] = {
        {"return -1", [](CpuState* c) { c->AX = 0xFFFF; }, 255, "exit -1 after"},
        {"return 0x102", [](CpuState* c) { c->AX = 0x0102; }, 2, "exit 258 after"},
        {"exit native",
         [](CpuState* c) {
             push16(c, 0x0107);
             call_far(c, nullptr, gd::CLIB_REL, 0x01DF, 0x0800, 0x0300);
         },
         7, "exit 263 after"},
        {"int 21h 4Ch",
         [](CpuState* c) {
             c->AX = 0x4C09;
             dos_int(c, 0x21);
         },
         9, "exit 9 after"},
        {"window closed", [](CpuState*) { host_exit_hook(0); }, 0, "exit 0 after"},
        {"exit native after a game file failed",
         [](CpuState* c) {
             dos_file_failed("vak.dat", nullptr);
             push16(c, 0);
             call_far(c, nullptr, gd::CLIB_REL, 0x01DF, 0x0800, 0x0300);
         },
         GAME_FILE_FAILED_STATUS, "exit 0 after"},
    };
    for (const auto& c : cases) {
        seen = Seen{};
        script.dos_main = c.end;
        std::string err;
        EXPECT_EQ(run_capturing({"--headless", "--verbose"}, err), c.status) << c.what;
        EXPECT_NE(err.find(std::string("\n") + c.verbose +
                           " 0.00 s: 1 timer IRQs, 2 keyboard IRQs, 3 frames, "
                           "4 idle waits, 5 polls\naudio stats: 6 opl writes, 8 voice "
                           "clips, 9 voice frames\n"),
                  std::string::npos)
            << c.what << "\n"
            << err;
        EXPECT_EQ(seen.calls.back(), "music shutdown") << c.what;
    }
}

}  // namespace
