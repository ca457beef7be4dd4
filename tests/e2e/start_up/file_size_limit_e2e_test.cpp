// The program under a file-size limit (RLIMIT_FSIZE, as `prlimit --fsize`
// sets it): a write past the limit fails with EFBIG on its writer's own
// failure path instead of ending the program by SIGXFSZ. The save of
// SCORE.DAT keeps the old table with nothing beside it (status 1), a
// capture is reported (status 3) and writes nothing more: its file cut at
// the limit is all it leaves (a frame sequence, its first frame). Each says
// so in one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/machine.h"
#include "support/processes.h"
#include "support/waits.h"

namespace {

using e2e::names_in;

constexpr unsigned HANG_SECONDS = 240;

// The game with `args` in folder `cwd` under a file-size limit of `limit`
// bytes, its stdout and stderr read through pipes (which the limit does
// not cover). When `mark` is given, one SIGINT is sent once stdout has
// shown it.
e2e::Outcome run_limited(const std::string& cwd, const std::vector<std::string>& args, rlim_t limit,
                         const std::string& mark = "") {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    // The limit is the child's alone, set before the game starts; its
    // stdout and stderr are the pipes' writing ends.
    const pid_t pid = start_child([&] {
        const rlimit size{limit, limit};
        if (chdir(cwd.c_str()) != 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
            setrlimit(RLIMIT_FSIZE, &size) != 0)
            return 100;
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        e2e::exec_game(args, HANG_SECONDS);
    });
    close(out[1]);
    close(err[1]);
    const auto start = std::chrono::steady_clock::now();
    // The program's own time limit ends a run that hangs, and with it the
    // pipes; what holds them beyond that is given up on.
    const double seconds = HANG_SECONDS + HANG_S;
    const auto end = start + std::chrono::duration<double>(seconds);
    std::string text, err_text;
    bool signalled = mark.empty();
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char buf[65536];
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "waited " << seconds << " s for the game's stdout and stderr to close";
            break;
        }
        poll(p, 2, int(std::min<long long>(left.count(), 1000)));
        for (pollfd& f : p) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
            } else if (f.fd == err[0]) {
                err_text.append(buf, size_t(n));
            } else if (!signalled) {
                // Keeps the line the mark may be cut across.
                text = text.substr(text.size() > 256 ? text.size() - 256 : 0) + std::string(buf, size_t(n));
                if (text.find(mark) != std::string::npos) signalled = kill(pid, SIGINT) == 0;
            }
        }
    }
    for (const pollfd& f : p)
        if (f.fd >= 0) close(f.fd);
    e2e::Outcome o = e2e::wait_for_game(pid, start, int(HANG_SECONDS));
    o.err = err_text;
    return o;
}

TEST(FileSizeLimitEndToEnd, EachWriterTakesItsOwnFailurePath) {
    TempDir dir;
    ASSERT_TRUE(e2e::make_folder(dir.file("g"), 1, true));
    const std::string table = read_file(dir.file("g/SCORE.DAT"));
    ASSERT_EQ(table.size(), 85u);
    const std::vector<std::string> run = {"--game", "g", "--headless", "--seconds", "26", "--keys", "20:ESC"};
    const std::string too_large = std::string(": ") + std::strerror(EFBIG) + "\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        rlim_t limit;
        std::string mark;  // SIGINT once stdout shows it
        int status;
        std::string err;
        std::string left;  // a capture's file cut at the limit, alone in its folder
    } cases[] = {
        // The quit, by SIGINT once the start-up has loaded the table (its
        // timer started, as the trace on stdout shows), cannot write the
        // 85 bytes of the table.
        {"the save",
         {"--game", "g", "--headless", "--trace-calls", "/dev/stdout"},
         50,
         " 0E0C:0008 ",
         1,
         "game file g/SCORE.DAT: the high-score table was not saved" + too_large,
         ""},
        {"--wav", {"--wav", "w/w.wav"}, 100000, "", 3, "capture: cannot write w/w.wav" + too_large, "w/w.wav"},
        {"--trace-calls",
         {"--trace-calls", "t/t.txt"},
         100000,
         "",
         3,
         "capture: cannot write t/t.txt" + too_large,
         "t/t.txt"},
        {"--shots", {"--shots", "1:s/s.ppm"}, 100000, "", 3, "capture: cannot write s/s.ppm" + too_large, "s/s.ppm"},
        // 260 frames are due; the first one fails.
        {"--record-frames",
         {"--record-frames", "f", "--record-fps", "10"},
         100000,
         "",
         3,
         "capture: cannot write f" + too_large,
         "f/frame_000000.ppm"},
        {"--record-launcher",
         {"--record-launcher", "l"},
         100000,
         "",
         3,
         "capture: cannot write l" + too_large,
         "l/frame_000000.ppm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        if (c.mark.empty()) args.insert(args.begin(), run.begin(), run.end());
        const std::filesystem::path left = dir.file(c.left);
        if (!c.left.empty()) std::filesystem::create_directory(left.parent_path());
        const std::set<std::string> before = names_in(dir.file("g"));
        const e2e::Outcome o = run_limited(dir.path(), args, c.limit, c.mark);
        EXPECT_EQ(o.signal, 0) << strsignal(o.signal);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(read_file(dir.file("g/SCORE.DAT")), table);
        EXPECT_EQ(names_in(dir.file("g")), before) << "nothing beside the table";
        if (c.left.empty()) continue;
        EXPECT_EQ(names_in(left.parent_path().string()), std::set<std::string>{left.filename().string()});
        EXPECT_EQ(std::filesystem::file_size(left), c.limit);
    }
}

}  // namespace
