#include "support/machine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/services.h"
#include "image/game_data.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/machine.h"
#include "support/processes.h"

void machine_reset() {
    MachineParts parts{};
    parts.reset_game = game_state_reset;
    machine_start(parts);
    dos_heap_init(0x38CD, 0xA000);  // the arena of the built-in image
}

CpuState fresh_cpu() {
    CpuState c{};
    c.SS = c.DS = c.ES = TEST_DGROUP;
    c.SP = TEST_STACK_TOP;
    c.CS = 0xF000;
    c.IF = 1;
    return c;
}

void set_clip_window(int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
    const uint16_t bs = uint16_t(load_segment + gd::BLITTER_REL);
    mem_write16(bs, gd::bl::clip_x0, uint16_t(x0));
    mem_write16(bs, gd::bl::clip_x1, uint16_t(x1));
    mem_write16(bs, gd::bl::clip_y0, uint16_t(y0));
    mem_write16(bs, gd::bl::clip_y1, uint16_t(y1));
}

void push_args(CpuState* cpu, std::initializer_list<uint16_t> args) {
    std::vector<uint16_t> v(args);
    for (auto it = v.rbegin(); it != v.rend(); ++it) push16(cpu, *it);
}

namespace {

// `command` through sh -c, a child of start_child's, its stdout read into
// `out` (through a pipe) when given; its status as status_within tells it.
// A command that still runs after `seconds` is ended with all it started,
// after a failure that names it, and -1 is returned.
int shell(const std::string& command, double seconds, std::string* out) {
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = start_child([&] {
        if (out && dup2(fds[1], 1) < 0) return 127;
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    if (out) close(fds[1]);
    if (pid < 0) {
        if (out) close(fds[0]);
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto left_ms = [&end] {
        return std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    };
    for (char buf[4096]; out && left_ms() > 0;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(std::min<long long>(left_ms(), 1000))) <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            out->append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    if (out) close(fds[0]);
    // With its output closed, the shell is about to end.
    const int status = status_within(pid, double(left_ms()) / 1000);
    if (status < 0) {
        end_now(pid);
        ADD_FAILURE() << "waited " << seconds << " s for `" << command << "`; killed it";
    }
    return status;
}

}  // namespace

std::string run_command(const std::string& command, double seconds) {
    std::string out;
    shell(command, seconds, &out);
    return out;
}

int command_status(const std::string& command, double seconds) { return shell(command, seconds, nullptr); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vaktest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = mkdtemp(buf.data());
}

TempDir::~TempDir() {
    if (std::getenv("VAK_KEEP_TEMP")) {  // for looking at what a test left behind
        std::fprintf(stderr, "kept %s\n", path_.c_str());
        return;
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
