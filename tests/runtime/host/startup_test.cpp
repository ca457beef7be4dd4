// The host's start-up of a run, with doubles for the devices and a double
// of the DOS program's main at 0000:0175.
#include "runtime/host/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "runtime/dos/dos.h"
#include "runtime/host/capture.h"
#include "runtime/host/exit.h"
#include "runtime/host/quit.h"
#include "support/host_doubles.h"

namespace fs = std::filesystem;

namespace {

// Each test fills in a RunRequest, passes it to host_main with a table of device doubles, and then
// reads what those doubles recorded in host_seen: the order of calls, and the registers, stack and
// memory as the DOS program's main found them. Tests steer the doubles through host_script, which
// supplies main's body and the devices' results. Both are shared state, so tests that make several
// independent runs call fresh_run() between them. The value here is the load segment 0800 plus the
// data group's paragraph in the image, 1ADF.
constexpr uint16_t DGROUP = 0x22DF;
// Fifteen characters plus the terminator, so with strings starting at 0x40 the next argument lies
// at 0x50.
constexpr const char* ARGV0 = "A:\\GAME\\RUN.EXE";

class Startup : public HostStartTest {
protected:
    // A headless run of the built-in image with no tail.
    static RunRequest headless() {
        RunRequest r;
        r.options.headless = 1;
        r.argv0 = ARGV0;
        return r;
    }
    // Replaces err with everything this one run wrote to stderr, so a caller can reuse the same
    // string for several runs.
    int run_capturing(const RunRequest& request, std::string& err, const HostServices& services = host_doubles()) {
        testing::internal::CaptureStderr();
        const int status = host_main(request, services);
        err = testing::internal::GetCapturedStderr();
        return status;
    }
};

// ---- the DOS program's entry state ---------------------------------------------

TEST_F(Startup, CpuArgumentBlockAndStackForShortAndLongTails) {
    // The tail is only 71 characters, so what cuts it is the room for pointers: 14 arguments take
    // 56 bytes and two null far pointers 8 more, which ends exactly at 0x40 where the strings
    // begin. w14 to w20 are dropped.
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += " w" + std::to_string(i);
    // 200 characters: the tokens come from the first 127, which end
    // inside the third word.
    const std::string long_word(120, 'x');
    // The blank and the long word take 121 characters and the next blank one more, which leaves
    // five of the 127 for "abcde".
    std::string long_tail = " " + long_word + " abcdefghij";
    while (long_tail.size() < 200) long_tail += " y";
    const struct {
        std::string tail;
        std::vector<std::string> argv;
    } cases[] = {
        {"", {ARGV0}},
        {" a\tbb  ccc ", {ARGV0, "a", "bb", "ccc"}},
        {twenty, {ARGV0, "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "w12", "w13"}},
        {long_tail, {ARGV0, long_word, "abcde"}},
    };
    for (const auto& c : cases) {
        fresh_run();
        RunRequest request = headless();
        request.tail = c.tail.c_str();
        ASSERT_EQ(host_main(request, host_doubles()), 0);
        ASSERT_TRUE(host_seen.dos_main_ran);
        const CpuState& r = host_seen.cpu_at_entry;
        // The OR is zero only if every one of these registers is zero.
        EXPECT_EQ(r.AX | r.BX | r.CX | r.DX | r.SI | r.DI | r.BP, 0);
        EXPECT_EQ(r.CF | r.ZF | r.SF | r.OF | r.PF | r.AF | r.DF, 0);
        EXPECT_EQ(r.IF, 1);
        EXPECT_EQ(r.CS, 0x0800);
        EXPECT_EQ(r.DS, DGROUP);
        EXPECT_EQ(r.ES, DGROUP);
        EXPECT_EQ(r.SS, DGROUP);
        // Ten bytes of arguments (argc and two far pointers) and four of far return address lie
        // below the stack top, which gives 2CB0.
        EXPECT_EQ(r.SP, 0x2CBE - 10 - 4);

        // The built-in image's arena starts at 38CD; the C-library file
        // block (20 paragraphs) comes first, then the argument block.
        const uint16_t block = 0x38E1;
        const uint16_t argc = uint16_t(c.argv.size());
        // From SP upwards: a null far return address, argc, the far pointer to the argument
        // pointers at block:0, and the far pointer to the environment pointers. With three
        // arguments the last offset is 4 * 3 + 4 = 16, just past the argument list's null pointer.
        const uint16_t expected_stack[7] = {0, 0, argc, 0, block, uint16_t(4 * argc + 4), block};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(host_seen.stack[i], expected_stack[i]) << "stack word " << i;
        EXPECT_EQ(host_seen.argv, c.argv);
        uint16_t at = 0x40;
        for (uint16_t i = 0; i < argc; ++i) {
            EXPECT_EQ(host_seen.argv_ptrs[i][0], at);
            EXPECT_EQ(host_seen.argv_ptrs[i][1], block);
            // The strings are packed with one terminator each, so every pointer follows from the
            // length of the string before it.
            at = uint16_t(at + c.argv[i].size() + 1);
        }
        // Two null far pointers: one ends the argument list, the other is an empty environment
        // list.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(host_seen.block[4 * argc + i], 0) << "terminators";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(host_seen.block + 0x40)), ARGV0);
        // The PSP keeps one character less than the tokens are cut from, so the long tail ends in
        // "abcd" here although the argument is "abcde".
        EXPECT_EQ(host_seen.psp_tail, c.tail.substr(0, 126));
    }
}

TEST_F(Startup, LoadsAnExecutableAndClearsTheZeroInitialisedData) {
    // An MZ file with one relocation whose module reaches past DGROUP's
    // zero-initialised area, every byte 0x5A.
    const uint32_t module = gd::DGROUP_IMAGE + 0x2500;
    std::string exe(32 + module, char(0x5A));
    // 119568 bytes make 234 pages with 272 bytes in the last one; the header counts pages rounded
    // up.
    const uint32_t size = uint32_t(exe.size());
    const uint16_t header[] = {
        0x5A4D, uint16_t(size % 512), uint16_t((size + 511) / 512), 1, 2, 0, 0xFFFF, 0, 0, 0, 0, 0, 0x1C, 0};
    // The 14 header words fill 0x1C bytes and the single relocation the next four, so the module
    // starts at byte 32, the two paragraphs the header declares.
    std::memcpy(exe.data(), header, sizeof header);
    const uint16_t reloc[2] = {0x0010, 0x0000};  // the word at image 0000:0010
    std::memcpy(exe.data() + 0x1C, reloc, 4);
    put_program_texts(exe, 32);
    write("game/VAK_EN.EXE", exe);

    RunRequest request = headless();
    request.options.verbose = 1;
    request.exe_path = "game/VAK_EN.EXE";
    request.game_dir = "game";
    std::string err;
    ASSERT_EQ(run_capturing(request, err), 0);
    // Only the first line is compared, since later verbose lines hold measured times. The heap
    // starts right after the module: 0800 + 1D2F = 252F.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "loaded game/VAK_EN.EXE at 0800: 119536 bytes, 1 relocs; heap 252F-9FFF\n");
    // The loader adds the load segment to the relocated word, giving 625A.
    EXPECT_EQ(mem_read16(0x0800, 0x0010), 0x5A5A + 0x0800);
    ASSERT_EQ(host_seen.dgroup_bytes.size(), 0x354u);
    EXPECT_EQ(host_seen.dgroup_bytes.front(), 0x5A);  // 0x2170
    EXPECT_EQ(host_seen.dgroup_bytes[3], 0x5A);       // 0x2173
    // Bytes 2174 to 24BF must be cleared although the file supplies 0x5A there; the neighbours on
    // both sides must keep the file's bytes.
    for (size_t i = 4; i < 0x350; ++i) ASSERT_EQ(host_seen.dgroup_bytes[i], 0) << std::hex << 0x2170 + i;
    EXPECT_EQ(host_seen.dgroup_bytes[0x350], 0x5A);  // 0x24C0
    EXPECT_EQ(host_seen.stack[4], 0x252F + 20);      // the argument block after the file block
    EXPECT_STREQ(dos_game_dir(), "game");
}

TEST_F(Startup, RunOptionsReachTheHost) {
    RunRequest request = headless();
    request.options.seconds = 2.5;
    request.options.scale = 2;
    request.options.fullscreen = 1;
    request.options.aspect_4_3 = 0;
    request.options.autofire = 1;
    ASSERT_EQ(host_main(request, host_doubles()), 0);
    const HostOptions& o = host_options;
    EXPECT_EQ(o.headless, 1);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.scale, 2);
    EXPECT_EQ(o.fullscreen, 1);
    EXPECT_EQ(o.aspect_4_3, 0);
    EXPECT_EQ(o.autofire, 1);
}

TEST_F(Startup, TraceOfFarCalls) {
    host_script.dos_main = [](CpuState* cpu) {
        call_far(cpu, nullptr, gd::CLIB_REL, 0x2214, 0x0800, 0x0200);  // rand
        // AX is main's return value and so the exit status: a wrong random number makes the run
        // return 1 and fails the status check below.
        cpu->AX = uint16_t(cpu->AX == 41 ? 0 : 1);                     // the first number of the sequence
    };
    RunRequest request = headless();
    request.trace_path = "trace.txt";
    ASSERT_EQ(host_main(request, host_doubles()), 0);
    std::ifstream in("trace.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("134D:2214 rand"), std::string::npos) << line;

    // A trace that cannot be opened: the run goes on and ends as a failed
    // capture.
    fresh_run();
    request.trace_path = "no/such/folder/t.txt";
    std::string err;
    EXPECT_EQ(run_capturing(request, err), CAPTURE_FAILED_STATUS);
    EXPECT_EQ(err, "capture: cannot write no/such/folder/t.txt: No such file or directory\n");
    EXPECT_TRUE(host_seen.dos_main_ran);
}

TEST_F(Startup, StartUpOrderMusicAndVolumes) {
    const char* folders[] = {"gd/enhanced_music", "tracks"};
    RunRequest request = headless();
    request.music_folders = folders;
    request.music_folder_count = 2;
    request.arranged_music = true;
    // Four different values, none the 100 that a plain request gives, so swapped or ignored
    // volumes would show in the call list.
    request.volume_master = 10, request.volume_music = 20, request.volume_sfx = 30, request.volume_voice = 40;
    ASSERT_EQ(host_main(request, host_doubles()), 0);
    // Music settings come before any device opens, the BIOS set-up is the last step before main,
    // and the music shuts down last.
    EXPECT_EQ(host_seen.calls,
              (std::vector<std::string>{"music folders gd/enhanced_music tracks", "arranged 1", "master 10", "music 20",
                                        "sfx 30", "voice 40", "video 1", "audio 44100 0", "bios", "dos main",
                                        "video shutdown", "audio close", "music shutdown"}));
    EXPECT_EQ(dos_exit_hook, exit_to_main);
    EXPECT_EQ(host_exit_hook, exit_to_main);
}

// ---- failures and the ways out ------------------------------------------------

TEST_F(Startup, LoaderAndVideoFailuresGiveStatusOne) {
    std::string exe(100000, 'x');
    // Bytes 4 and 5 are the page count: 65535 pages claim about 33 MB of a 100000-byte file.
    exe[0] = 'M', exe[1] = 'Z', exe[4] = char(0xFF), exe[5] = char(0xFF);  // more pages than the file has
    write("bad.exe", exe);
    RunRequest request = headless();
    request.exe_path = "bad.exe";
    std::string err;
    EXPECT_EQ(run_capturing(request, err), 1);
    EXPECT_EQ(err, "bad.exe: bad header\n");
    EXPECT_FALSE(host_seen.dos_main_ran);

    // The built-in image loads, so this run gets past the loader and stops at the video device
    // instead.
    host_script.video_result = -1;
    EXPECT_EQ(host_main(headless(), host_doubles()), 1);
    EXPECT_FALSE(host_seen.dos_main_ran);
}

TEST_F(Startup, MissingAudioDeviceIsReportedOnlyWithAWindow) {
    RunRequest windowed = headless();
    windowed.options.headless = 0;
    host_script.audio_result = -1;
    std::string err;
    EXPECT_EQ(run_capturing(windowed, err), 0);
    EXPECT_EQ(err, "audio: no output device, continuing silently\n");
    EXPECT_TRUE(host_seen.dos_main_ran);
    // The audio device still fails here, but a run without a window says nothing about it.
    EXPECT_EQ(run_capturing(headless(), err), 0);
    EXPECT_EQ(err, "");

    host_script.audio_result = 0;
    windowed.options.verbose = 1;
    EXPECT_EQ(run_capturing(windowed, err), 0);
    // The times vary from run to run, so only the form of the line is checked; the leading newline
    // requires another line before it.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(err, "\nhost init: video [0-9]+ ms, audio [0-9]+ ms\n")) << err;
}

// An end asked for (a signal) while the devices start: the DOS program's
// main does not run, and the devices are shut down as after any run.
TEST_F(Startup, AnEndAskedForWhileTheDevicesStartIsAPlainStop) {
    HostServices services = host_doubles();
    services.bios_setup = [] {
        // This function replaces the double's own, so it has to log the step itself to keep the
        // call list complete.
        log_call("bios");
        quit_request();
    };
    // The request is state outside the run, so it is cleared here and again at the end, where it
    // would otherwise stop the next test's run.
    quit_reset();
    std::string err;
    EXPECT_EQ(run_capturing(headless(), err, services), 0);
    EXPECT_EQ(host_seen.calls, (std::vector<std::string>{"music folders", "arranged 0", "master 100", "music 100",
                                                         "sfx 100", "voice 100", "video 1", "audio 44100 0", "bios",
                                                         "video shutdown", "audio close", "music shutdown"}));
    EXPECT_EQ(err, "");
    quit_reset();
}

// Every way out gives its status, and the verbose closing line names the
// status the process ends with, also where a failed game file or capture
// overrides the program's own code.
TEST_F(Startup, ExitPathsAndStatus) {
    const struct {
        const char* what;
        std::function<void(CpuState*)> end;
        int status;
        const char* verbose;
        const char* trace = nullptr;
    } cases[] = {
        {"return -1", [](CpuState* c) { c->AX = 0xFFFF; }, 255, "exit 255 after"},
        {"return 0x102", [](CpuState* c) { c->AX = 0x0102; }, 2, "exit 2 after"},
        {"exit native",
         [](CpuState* c) {
             // The C library's exit takes its code from the stack, so it is pushed before the far
             // call; 0x0107 ends as 7.
             push16(c, 0x0107);
             call_far(c, nullptr, gd::CLIB_REL, 0x01DF, 0x0800, 0x0300);
         },
         7, "exit 7 after"},
        {"int 21h 4Ch",
         [](CpuState* c) {
             // AH = 4C is the DOS terminate function and AL = 09 the return code.
             c->AX = 0x4C09;
             dos_int(c, 0x21);
         },
         9, "exit 9 after"},
        {"window closed", [](CpuState*) { host_exit_hook(0); }, 0, "exit 0 after"},
        {"exit native after a game file failed",
         [](CpuState* c) {
             // The program then exits with 0, but the recorded file failure turns the status into
             // 1.
             dos_file_failed("vak.dat", nullptr);
             push16(c, 0);
             call_far(c, nullptr, gd::CLIB_REL, 0x01DF, 0x0800, 0x0300);
         },
         GAME_FILE_FAILED_STATUS, "exit 1 after"},
        {"return 0 with a trace that cannot be written", [](CpuState* c) { c->AX = 0; }, CAPTURE_FAILED_STATUS,
         "exit 3 after", "no/such/folder/t.txt"},
    };
    RunRequest request = headless();
    request.options.verbose = 1;
    for (const auto& c : cases) {
        fresh_run();
        // The request is shared by all cases, so a case without a trace must set the path back to
        // null.
        request.trace_path = c.trace;
        host_script.dos_main = c.end;
        std::string err;
        EXPECT_EQ(run_capturing(request, err), c.status) << c.what;
        // The counters all differ, so a line that mixed two of them up would not match.
        EXPECT_NE(err.find(std::string("\n") + c.verbose +
                           " 0.00 s: 1 timer IRQs, 2 keyboard IRQs, 3 frames, "
                           "4 idle waits, 5 polls\naudio stats: 6 opl writes, 8 voice "
                           "clips, 9 voice frames\n"),
                  std::string::npos)
            << c.what << "\n"
            << err;
        // The devices are shut down even where the program leaves from inside a call and main
        // never returns.
        EXPECT_EQ(host_seen.calls.back(), "music shutdown") << c.what;
    }
}

}  // namespace
