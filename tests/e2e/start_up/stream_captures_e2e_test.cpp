// Captures written into streams instead of files: the program's stdout on
// a pipe ("/dev/stdout") or a FIFO, each read by this process, whole or
// closed early; and a program started with its standard descriptors
// closed, whose lines must not land in the files it opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"

namespace {

const std::string GAME = e2e::build_dir() + "/vaktolbrin";
constexpr int HANG_SECONDS = 240;

enum class Stream { PIPE, FIFO };

// The path a capture is given for the stream: the program's stdout, or the
// FIFO "fifo" in the run's folder.
std::string stream_path(Stream s) { return s == Stream::PIPE ? "/dev/stdout" : "fifo"; }

struct Reading {
    e2e::Outcome run;
    std::string bytes;  // what this process read from the stream
};

// Runs the program in folder `cwd` with the stream open for it and reads
// the stream: to its end, or `keep` bytes, after which the reading end is
// closed (the reader goes away). Before the reading `first(pid, fd)` runs,
// with the stream's reading end; after it `then(pid)`, while the program
// may still be running, and the program is waited for.
Reading run_read(const std::string& cwd, const std::vector<std::string>& args, Stream stream,
                 size_t keep = std::string::npos, const std::function<void(pid_t)>& then = {},
                 const std::function<void(pid_t, int)>& first = {}) {
    Reading r;
    int fds[2] = {-1, -1};
    if (stream == Stream::PIPE) {
        if (pipe(fds) != 0) return r;
    } else {
        const std::string fifo = cwd + "/fifo";
        unlink(fifo.c_str());
        // Open before the program starts: its open never waits for a reader.
        if (mkfifo(fifo.c_str(), 0644) != 0 || (fds[0] = open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) < 0) return r;
    }
    const std::string err_path = cwd + "/stderr.txt";
    const auto start = std::chrono::steady_clock::now();
    // The child's stdout is the stream's writing end.
    const pid_t pid = start_child([&] {
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = fds[1] >= 0 ? fds[1] : open("/dev/null", O_WRONLY);
        if (err < 0 || out < 0 || chdir(cwd.c_str()) != 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0) return 100;
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        e2e::exec_game(args, HANG_SECONDS);
    });
    if (fds[1] >= 0) close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    if (first) first(pid, fds[0]);
    // The program's own time limit ends a run that hangs, and with it the
    // stream; what holds the stream beyond that is given up on.
    const double seconds = HANG_SECONDS + HANG_S;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buf[65536];
    while (r.bytes.size() < keep) {
        if (std::chrono::steady_clock::now() >= end) {
            ADD_FAILURE() << "waited " << seconds << " s for "
                          << (keep == std::string::npos ? "the end of the stream"
                                                        : std::to_string(keep) + " bytes of the stream");
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        poll(&p, 1, 100);
        const ssize_t n = read(fds[0], buf, std::min(sizeof buf, keep - r.bytes.size()));
        if (n > 0) {
            r.bytes.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) break;
        // The end: a FIFO also reads nothing before its writer has opened it.
        if (stream == Stream::PIPE || (p.revents & POLLHUP) || has_ended(pid)) break;
    }
    close(fds[0]);
    if (then) then(pid);
    r.run = e2e::wait_for_game(pid, start, HANG_SECONDS, err_path);
    return r;
}

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

// sox reading a WAV file from a pipe, as from a program writing it: the
// samples it read (both channels), and its warnings.
struct SoxRead {
    long samples = -1;
    std::string warnings;
};
SoxRead sox_read(const std::string& wav) {
    SoxRead s;
    std::istringstream out(run_command("cat '" + wav + "' | sox -t wav - -n stat 2>&1"));
    for (std::string l; std::getline(out, l);) {
        if (l.rfind("Samples read:", 0) == 0) s.samples = std::atol(l.c_str() + 13);
        if (l.find("WARN") != std::string::npos || l.find("FAIL") != std::string::npos) s.warnings += l + "\n";
    }
    return s;
}

// SCORE.DAT in the game folder, by any case of its name; empty when none.
std::string score_dat(const std::string& game) {
    for (const auto& e : std::filesystem::directory_iterator(game)) {
        std::string name = e.path().filename().string();
        for (char& c : name) c = char(std::toupper(uint8_t(c)));
        if (name == "SCORE.DAT") return read_file(e.path().string());
    }
    return "";
}

// Waits until `ready` holds or the program `pid` has ended (it is left to
// be waited for); a failure that says what it waited for when neither came.
void wait_on(pid_t pid, const std::string& what, const std::function<bool()>& ready) {
    EXPECT_TRUE(wait_until(what, HANG_S, [&] { return ready() || has_ended(pid); }));
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A stream read to its end holds what the file capture of the same run
// holds: the same trace; the same samples after a header whose sizes say
// "unknown length" (the value sox itself writes into a pipe), which sox
// reads whole and without a warning.
TEST(StreamCapturesEndToEnd, ReadWholeTheyHoldWhatTheFileCaptureHolds) {
    ASSERT_TRUE(e2e::have_tool("sox"));
    TempDir dir;
    const std::string game = dir.file("g");
    ASSERT_TRUE(e2e::make_folder(game));
    const std::vector<std::string> run = with(e2e::headless_args(game, 26), {"--keys", "20:ESC"});
    for (const std::string option : {"--wav", "--trace-calls"}) {
        const e2e::Outcome to_file = e2e::run_game(dir.path(), with(run, {option, "file"}), HANG_SECONDS);
        ASSERT_EQ(to_file.status, 0) << to_file.err;
        const std::string file = read_file(dir.file("file"));
        ASSERT_GT(file.size(), 100000u);
        for (Stream stream : {Stream::PIPE, Stream::FIFO}) {
            SCOPED_TRACE(option + " " + stream_path(stream));
            const Reading r = run_read(dir.path(), with(run, {option, stream_path(stream)}), stream);
            EXPECT_EQ(r.run.signal, 0);
            EXPECT_EQ(r.run.status, 0);
            EXPECT_EQ(r.run.err, "");
            if (option == "--trace-calls") {
                EXPECT_TRUE(r.bytes == file) << r.bytes.size() << " bytes read, the file " << file.size();
                continue;
            }
            ASSERT_EQ(r.bytes.size(), file.size());
            EXPECT_EQ(r.bytes.substr(0, 4), "RIFF");
            EXPECT_EQ(le32(r.bytes, 4), 0x7FFFF024u);
            EXPECT_EQ(r.bytes.substr(8, 32), file.substr(8, 32)) << "the format";
            EXPECT_EQ(le32(r.bytes, 40), 0x7FFFF000u);
            EXPECT_TRUE(r.bytes.substr(44) == file.substr(44)) << "the samples";
            ASSERT_TRUE(e2e::write_file(dir.file("stream.wav"), r.bytes));
            const SoxRead from_stream = sox_read(dir.file("stream.wav")), from_file = sox_read(dir.file("file"));
            EXPECT_EQ(from_stream.samples, long(file.size() - 44) / 2);
            EXPECT_EQ(from_stream.samples, from_file.samples);
            EXPECT_EQ(from_stream.warnings, "");
        }
    }
}

// A reader that goes away after 1,000 bytes: the program ignores SIGPIPE,
// reports the capture once ("Broken pipe"), writes no more to it, and the
// game plays on to its time limit (its last screenshot is written); the
// run ends with status 3.
TEST(StreamCapturesEndToEnd, AReaderThatGoesAwayFailsTheCaptureAndTheGamePlaysOn) {
    TempDir dir;
    const std::string game = dir.file("g");
    ASSERT_TRUE(e2e::make_folder(game));
    // The capture's arguments for its path; a screenshot at 25 s shows
    // that the game went on.
    const struct {
        const char* what;
        std::function<std::vector<std::string>(const std::string&)> args;
    } cases[] = {
        {"--wav",
         [](const std::string& path) {
             return std::vector<std::string>{"--wav", path, "--shots", "25:end.ppm"};
         }},
        {"--trace-calls",
         [](const std::string& path) {
             return std::vector<std::string>{"--trace-calls", path, "--shots", "25:end.ppm"};
         }},
        {"--shots",
         [](const std::string& path) {
             return std::vector<std::string>{"--shots", "1:" + path + ",25:end.ppm"};
         }},
    };
    for (const auto& c : cases) {
        for (Stream stream : {Stream::PIPE, Stream::FIFO}) {
            const std::string path = stream_path(stream);
            SCOPED_TRACE(std::string(c.what) + " " + path);
            std::filesystem::remove(dir.file("end.ppm"));
            const std::vector<std::string> args =
                with(with(e2e::headless_args(game, 26), {"--keys", "20:ESC"}), c.args(path));
            const Reading r = run_read(dir.path(), args, stream, 1000);
            EXPECT_EQ(r.bytes.size(), 1000u);
            EXPECT_EQ(r.run.signal, 0);
            EXPECT_EQ(r.run.status, 3);
            EXPECT_EQ(r.run.err, "capture: cannot write " + path + ": Broken pipe\n");
            EXPECT_TRUE(e2e::read_ppm(dir.file("end.ppm")).ok()) << "the game played on";
        }
    }
}

// Ctrl+C after the WAV's reader went away: the game's own quit still runs
// and writes SCORE.DAT as the same quit without the capture writes it; the
// failed capture makes the status 3 (0 without it).
TEST(StreamCapturesEndToEnd, AQuitAfterTheReaderWentAwayStillSavesTheTable) {
    TempDir dir;
    const std::string game = dir.file("g");
    ASSERT_TRUE(e2e::make_folder(game));
    std::string saved[2];
    for (bool wav : {false, true}) {
        SCOPED_TRACE(wav ? "--wav into a pipe closed early" : "no capture");
        std::filesystem::remove(dir.file("t.txt"));
        std::vector<std::string> args{"--game", game, "--headless", "--trace-calls", "t.txt"};
        if (wav) args = with(args, {"--wav", "/dev/stdout"});
        GrowingFile trace(dir.file("t.txt"));
        const Reading r = run_read(dir.path(), args, Stream::PIPE, wav ? 1000 : 0, [&](pid_t pid) {
            // Once the game's start-up has loaded the table (its timer
            // started) and, with the capture, the write has failed.
            wait_on(pid, wav ? "the table loaded and the capture's line" : "the table loaded",
                    [&] { return trace.holds(" 0E0C:0008 ") && (!wav || read_file(dir.file("stderr.txt")) != ""); });
            kill(pid, SIGINT);
        });
        EXPECT_EQ(r.run.signal, 0);
        EXPECT_EQ(r.run.status, wav ? 3 : 0);
        EXPECT_EQ(r.run.err, wav ? "capture: cannot write /dev/stdout: Broken pipe\n" : "");
        // The quit's call is among the last of the run, whose trace the
        // game at full speed has made long by then.
        EXPECT_NE(read_tail(dir.file("t.txt"), 1 << 20).find(" 04A4:0C33 "), std::string::npos)
            << "the game's quit ran";
        saved[wav] = score_dat(game);
        EXPECT_EQ(saved[wav].size(), 85u);
        std::filesystem::remove(game + "/" + "score.dat");
        std::filesystem::remove(game + "/" + "SCORE.DAT");
    }
    EXPECT_EQ(saved[1], saved[0]);
}

// Whether the program is blocked in a write into the pipe whose reading
// end is `fd` (the system shows the call of a process that waits in one),
// which it is only while the pipe is full.
bool blocked_writing(pid_t pid, int fd) {
    const std::string proc = "/proc/" + std::to_string(pid);
    long call = -1;
    std::string written;
    std::ifstream(proc + "/syscall") >> call >> written;
    if (call != SYS_write) return false;
    std::error_code a, b;
    const auto pipe =
        std::filesystem::read_symlink(proc + "/fd/" + std::to_string(std::stoul(written, nullptr, 16)), a);
    return !a && pipe == std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), b) && !b;
}

// Whether the signal is pending for the process (sent, not yet taken).
bool pending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool found = false;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            found = found || (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1);
    return found;
}

// A reader that is slow but there: SIGINT while a capture's write waits on
// the full pipe does not fail the capture. The write goes on once the
// reader reads, the run ends at its next poll as the signal asks (a plain
// stop while the table is not loaded yet), with status 0 and no line, and
// the stream holds whole what was captured until then: a WAV that sox
// reads to its end without a warning, whole lines of the trace, a whole
// picture.
TEST(StreamCapturesEndToEnd, ASignalWhileTheReaderIsSlowEndsTheRunAndNotTheCapture) {
    ASSERT_TRUE(e2e::have_tool("sox"));
    TempDir dir;
    const std::string game = dir.file("g");
    ASSERT_TRUE(e2e::make_folder(game));
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"--wav", {"--wav", "/dev/stdout"}},
        {"--trace-calls", {"--trace-calls", "/dev/stdout"}},
        {"--shots", {"--shots", "0.5:/dev/stdout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r =
            run_read(dir.path(), with({"--game", game, "--headless"}, c.args), Stream::PIPE, std::string::npos, {},
                     [](pid_t pid, int fd) {
                         wait_on(pid, "a write into the full pipe", [&] { return blocked_writing(pid, fd); });
                         kill(pid, SIGINT);
                         // The handler has run once the signal is no longer
                         // pending; the write then waits again (one that
                         // failed would let the run go on to its end).
                         wait_on(pid, "SIGINT taken and the write waiting again",
                                 [&] { return !pending(pid, SIGINT) && blocked_writing(pid, fd); });
                     });
        EXPECT_EQ(r.run.signal, 0);
        EXPECT_EQ(r.run.status, 0);
        EXPECT_EQ(r.run.err, "");
        ASSERT_GT(r.bytes.size(), 65536u) << "more than the pipe held when the signal came";
        if (std::string(c.what) == "--wav") {
            EXPECT_EQ((r.bytes.size() - 44) % 4, 0u);
            ASSERT_TRUE(e2e::write_file(dir.file("slow.wav"), r.bytes));
            const SoxRead s = sox_read(dir.file("slow.wav"));
            EXPECT_EQ(s.samples, long(r.bytes.size() - 44) / 2);
            EXPECT_EQ(s.warnings, "");
        } else if (std::string(c.what) == "--trace-calls") {
            EXPECT_EQ(r.bytes.back(), '\n');
            std::istringstream lines(r.bytes);
            const std::regex line("^ *[0-9]+\\.[0-9]{4} [0-9A-F]{4}:[0-9A-F]{4} \\S+$");
            std::string first_bad;
            for (std::string l; first_bad.empty() && std::getline(lines, l);)
                if (!std::regex_match(l, line)) first_bad = l;
            EXPECT_EQ(first_bad, "");
        } else {
            ASSERT_TRUE(e2e::write_file(dir.file("slow.ppm"), r.bytes));
            EXPECT_TRUE(e2e::read_ppm(dir.file("slow.ppm")).ok()) << r.bytes.size() << " bytes";
        }
    }
}

// Started with stderr closed (and stdout, and stdin), the program's lines
// go nowhere: a game file's warning never lands in the call trace, the
// first file opened after it. The trace is the one of the same run with
// stderr open, which shows the warning.
TEST(ClosedStandardStreamsEndToEnd, LinesNeverLandInTheTrace) {
    TempDir dir;
    const std::string game = dir.file("g");
    ASSERT_TRUE(e2e::make_folder(game));
    ASSERT_TRUE(e2e::write_file(game + "/VAK.DAT", read_file(game + "/VAK.DAT").substr(0, 1000)));
    const std::vector<std::string> run = e2e::headless_args(game, 22);
    const e2e::Outcome open = e2e::run_game(dir.path(), with(run, {"--trace-calls", "open.txt"}), HANG_SECONDS);
    EXPECT_EQ(open.status, 0);
    EXPECT_NE(open.err.find("game file " + game + "/VAK.DAT: ends "), std::string::npos) << open.err;
    const std::string trace = read_file(dir.file("open.txt"));
    ASSERT_GT(trace.size(), 100000u);
    std::string command = "'" + GAME + "'";
    for (const std::string& a : with(run, {"--trace-calls", "closed.txt"})) command += " '" + a + "'";
    for (const char* closed : {"2>&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        std::filesystem::remove(dir.file("closed.txt"));
        const e2e::Outcome o = e2e::run_shell(dir.path(), command + " " + closed, HANG_SECONDS);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(read_file(dir.file("closed.txt")) == trace) << "the trace holds only trace lines";
    }
}

}  // namespace
