// vak-soak: plays random but reproducible key scripts on vak-testgame
// folders for a given number of game minutes and reports every run that
// ends badly: a non-zero status or a signal, a fault or sanitizer line on
// stderr, a clock that stops (game time standing still for a wall-time
// limit) or a run that does not end in time. Each failure is reported
// with the commands that reproduce it.
//
//   vak-soak [--minutes M] [--seeds 1,2,3] [--run-minutes R] [--jobs J]
//            [--stall S] [--out DIR] [--build DIR] [--keep]
//
// The game minutes are cut into runs of R minutes, spread over the folder
// seeds in turn; run k of seed s plays the script that (s, k) makes. Each
// run is the game's own start-up (the same as build/vaktolbrin --headless
// with the script as "--keys") in a child process, in a folder of its own
// with a fresh copy of the seed's game folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"
#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"

namespace fs = std::filesystem;

namespace {

struct Settings {
    double minutes = 10;
    double run_minutes = 5;
    std::vector<uint32_t> seeds = {1, 2, 3, 4, 5};
    int jobs = 4;
    double stall_s = 30;
    std::string out = "soak";
    std::string build = ".";
    bool keep = false;
};

int usage() {
    std::fprintf(stderr,
                 "usage: vak-soak [--minutes M] [--seeds 1,2,3] [--run-minutes R] [--jobs J] [--stall S]\n"
                 "                [--out DIR] [--build DIR] [--keep]\n");
    return 2;
}

// ---- the scripts ------------------------------------------------------------------
// xorshift32 from the folder seed and the run's number.
struct Rng {
    uint32_t s;
    Rng(uint32_t seed, uint32_t run) : s(seed * 2654435761u ^ (run + 1) * 40503u ^ 0x5A5A1234u) {
        if (!s) s = 1;
    }
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() % 1000000) / 1000000.0; }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// What a player presses, with weights: mostly flying and firing, now and
// then the menu keys, answers, letters for a name, and the debug chord.
struct Choice {
    const char* key;
    int weight;
};
const Choice CHOICES[] = {
    {"FIRE", 16}, {"BOMB", 7},  {"UP", 10},    {"DOWN", 10}, {"LEFT", 7},  {"RIGHT", 7},
    {"ENTER", 9}, {"SPACE", 5}, {"ESC", 2},    {"Y", 3},     {"N", 2},     {"CTRL", 2},
    {"ALT", 2},   {"SHIFT", 2}, {"letter", 4}, {"digit", 2}, {"chord", 3}, {"burst", 5},
};

std::string make_script(uint32_t seed, uint32_t run, double seconds) {
    Rng rng(seed, run);
    int total = 0;
    for (const Choice& c : CHOICES) total += c.weight;
    std::string script;
    auto add = [&script](double t, const std::string& key) {
        char item[48];
        std::snprintf(item, sizeof item, "%s%.2f:%s", script.empty() ? "" : ",", t, key.c_str());
        script += item;
    };
    for (double t = rng.uniform(0.5, 3);; t += rng.below(20) == 0 ? rng.uniform(3, 12) : rng.uniform(0.05, 1.5)) {
        if (t >= seconds || script.size() > 60000) break;
        int pick = rng.below(total);
        const Choice* c = CHOICES;
        while (pick >= c->weight) pick -= c++->weight;
        const std::string k = c->key;
        if (k == "letter") {
            add(t, std::string(1, char('A' + rng.below(26))));
        } else if (k == "digit") {
            add(t, std::string(1, char('1' + rng.below(6))));  // the chord's keys come below
        } else if (k == "chord") {
            add(t, "0");
            add(t + 0.05, std::string(1, char('7' + rng.below(3))));
        } else if (k == "burst") {  // a key held: pressed again every 0.1 s
            const char* held[] = {"FIRE", "BOMB", "UP", "DOWN", "LEFT", "RIGHT"};
            const std::string h = held[rng.below(6)];
            const int n = 3 + rng.below(20);
            for (int i = 0; i < n; ++i) add(t + 0.1 * i, h);
            t += 0.1 * n;
        } else {
            add(t, k);
        }
    }
    return script;
}

// ---- one run ------------------------------------------------------------------------
struct Progress {
    std::atomic<uint64_t> game_us;
};
Progress* progress = nullptr;  // shared with the child
void (*record_frame)(double) = nullptr;

void on_frame(double now_us) {
    if (record_frame) record_frame(now_us);
    progress->game_us.store(host_time_us(), std::memory_order_relaxed);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Run {
    uint32_t seed = 0, index = 0;
    std::string dir, keys_file;
    double seconds = 0;
    // While it runs.
    pid_t pid = -1;
    Progress* progress = nullptr;
    std::chrono::steady_clock::time_point start, last_move;
    uint64_t last_game_us = 0;
    bool killed = false;
    // Results.
    std::string failure;  // empty when the run went well
    double game_s = 0, wall_s = 0;
};

// Lines that a healthy run never prints.
const char* const FAULT_LINES[] = {"recomp fault",  "far_call:",     "far_register:",   "AddressSanitizer",
                                   "LeakSanitizer", "runtime error", "int21: unhandled"};

// Starts the run in a child process: the game's own start-up with the
// script as "--keys", reporting its clock through the shared counter.
void start_run(Run& r, Progress* slot) {
    const std::string keys = read_file(r.keys_file);
    r.progress = slot;
    r.progress->game_us.store(0);
    r.start = r.last_move = std::chrono::steady_clock::now();
    std::fflush(nullptr);
    r.pid = fork();
    if (r.pid != 0) return;
    setpgid(0, 0);
    progress = slot;
    const std::string err = r.dir + "/stderr.txt";
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0 || dup2(fd, 2) < 0 || dup2(null, 1) < 0 || chdir(r.dir.c_str()) != 0) _exit(100);
    unsetenv("APPDATA");
    unsetenv("VAK_IDLE_LOG");
    unsetenv("VAK_RATE_LOG");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::string> args = {"--game",    r.dir + "/game",           "--headless", "--no-launcher",
                                     "--seconds", std::to_string(r.seconds), "--keys",     keys};
    std::vector<char*> argv{const_cast<char*>("vaktolbrin")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    machine_start(game_machine_parts());
    record_frame = host_devices.record_frame;
    host_devices.record_frame = on_frame;
    const int status = start_program(int(argv.size()) - 1, argv.data(), default_start_services());
    std::fflush(nullptr);
    _exit(status);
}

// Looks at a running child: true once it has ended (the results filled
// in). A clock that stands still too long, or a run far slower than real
// time, is killed.
bool watch_run(Run& r, const Settings& st) {
    int status = 0;
    const auto now = std::chrono::steady_clock::now();
    const uint64_t g = r.progress->game_us.load(std::memory_order_relaxed);
    if (g != r.last_game_us) r.last_game_us = g, r.last_move = now;
    if (waitpid(r.pid, &status, WNOHANG) != r.pid) {
        const double still = std::chrono::duration<double>(now - r.last_move).count();
        const double wall = std::chrono::duration<double>(now - r.start).count();
        const double wall_limit = std::max(120.0, r.seconds * 2);  // slower than half real time
        if (!r.killed && (still > st.stall_s || wall > wall_limit)) {
            char why[160];
            if (still > st.stall_s)
                std::snprintf(why, sizeof why, "stalled clock: game time %.3f s for %.0f s of wall time",
                              double(g) / 1e6, still);
            else
                std::snprintf(why, sizeof why, "hang: %.3f s of game time after %.0f s of wall time", double(g) / 1e6,
                              wall);
            r.failure = why;
            kill(-r.pid, SIGKILL);
            r.killed = true;
        }
        return false;
    }
    r.wall_s = std::chrono::duration<double>(now - r.start).count();
    r.game_s = double(g) / 1e6;
    if (r.failure.empty()) {
        if (WIFSIGNALED(status))
            r.failure = "ended by signal " + std::to_string(WTERMSIG(status));
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            r.failure = "status " + std::to_string(WEXITSTATUS(status));
    }
    const std::string text = read_file(r.dir + "/stderr.txt");
    for (const char* line : FAULT_LINES) {
        const size_t at = text.find(line);
        if (at == std::string::npos) continue;
        const size_t end = text.find('\n', at);
        r.failure += (r.failure.empty() ? "" : "; ") + text.substr(at, end == std::string::npos ? end : end - at);
        break;
    }
    return true;
}

bool parse(int argc, char** argv, Settings& st) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep") {
            st.keep = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        char* end = nullptr;
        if (a == "--minutes")
            st.minutes = std::strtod(v, &end);
        else if (a == "--run-minutes")
            st.run_minutes = std::strtod(v, &end);
        else if (a == "--stall")
            st.stall_s = std::strtod(v, &end);
        else if (a == "--jobs")
            st.jobs = int(std::strtol(v, &end, 10));
        else if (a == "--out")
            st.out = v, end = const_cast<char*>("");
        else if (a == "--build")
            st.build = v, end = const_cast<char*>("");
        else if (a == "--seeds") {
            st.seeds.clear();
            for (const char* p = v; *p;) {
                st.seeds.push_back(uint32_t(std::strtoul(p, &end, 10)));
                if (end == p) return false;
                p = *end == ',' ? end + 1 : end;
                if (*end && *end != ',') return false;
            }
            end = const_cast<char*>("");
        } else {
            return false;
        }
        if (!end || *end) return false;
    }
    return st.minutes > 0 && st.run_minutes > 0 && st.jobs > 0 && st.stall_s > 0 && !st.seeds.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Settings st;
    if (!parse(argc, argv, st)) return usage();
    std::error_code ec;
    fs::create_directories(st.out, ec);
    const std::string out = fs::absolute(st.out).string();
    const std::string testgame = fs::absolute(fs::path(st.build) / "vak-testgame").string();

    // The folders, one per seed; then the runs.
    for (uint32_t seed : st.seeds) {
        const std::string cmd =
            testgame + " " + out + "/seed-" + std::to_string(seed) + " --seed " + std::to_string(seed);
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "vak-soak: %s failed\n", cmd.c_str());
            return 1;
        }
    }
    std::vector<Run> runs;
    std::vector<uint32_t> next_index(st.seeds.size(), 0);
    for (double left = st.minutes; left > 1e-9; left -= st.run_minutes) {
        const size_t s = runs.size() % st.seeds.size();
        Run r;
        r.seed = st.seeds[s];
        r.index = next_index[s]++;
        r.seconds = 60 * std::min(left, st.run_minutes);
        r.dir = out + "/run-" + std::to_string(r.seed) + "-" + std::to_string(r.index);
        r.keys_file = r.dir + ".keys";
        runs.push_back(r);
    }

    // One shared clock counter per job slot; one child per slot at a time.
    void* shared =
        mmap(nullptr, sizeof(Progress) * size_t(st.jobs), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    std::vector<Run*> slots(size_t(st.jobs), nullptr);
    size_t next = 0, done = 0;
    const auto start = std::chrono::steady_clock::now();
    while (done < runs.size()) {
        for (size_t j = 0; j < slots.size(); ++j) {
            if (!slots[j] && next < runs.size()) {
                Run& r = runs[next++];
                fs::remove_all(r.dir);
                fs::create_directories(r.dir);
                fs::copy(out + "/seed-" + std::to_string(r.seed), r.dir + "/game", fs::copy_options::recursive);
                std::ofstream(r.keys_file) << make_script(r.seed, r.index, r.seconds);
                start_run(r, static_cast<Progress*>(shared) + j);
                if (r.pid < 0) return 1;
                slots[j] = &r;
            }
            Run* r = slots[j];
            if (!r || !watch_run(*r, st)) continue;
            std::printf("seed %u run %u: %s, %.1f s of game time in %.1f s\n", r->seed, r->index,
                        r->failure.empty() ? "ok" : r->failure.c_str(), r->game_s, r->wall_s);
            std::fflush(stdout);
            if (r->failure.empty() && !st.keep) {
                fs::remove_all(r->dir);
                fs::remove(r->keys_file);
            }
            slots[j] = nullptr;
            ++done;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    munmap(shared, sizeof(Progress) * size_t(st.jobs));

    double game = 0;
    int failed = 0;
    for (const Run& r : runs) {
        game += r.game_s;
        if (r.failure.empty()) continue;
        ++failed;
        std::printf(
            "\nFAILED seed %u run %u: %s\n  reproduce:\n    %s %s/repro --seed %u\n"
            "    %s/vaktolbrin --game %s/repro --headless --no-launcher --seconds %.0f --keys \"$(cat %s)\"\n"
            "  its stderr: %s/stderr.txt\n",
            r.seed, r.index, r.failure.c_str(), testgame.c_str(), out.c_str(), r.seed,
            fs::absolute(st.build).string().c_str(), out.c_str(), r.seconds, r.keys_file.c_str(), r.dir.c_str());
    }
    if (!failed && !st.keep) {  // nothing to look at: the folders go, and the output folder if it is empty
        for (uint32_t seed : st.seeds) fs::remove_all(out + "/seed-" + std::to_string(seed));
        fs::remove(out, ec);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "\nvak-soak: %zu runs over %zu seeds, %.1f minutes of game time in %.1f minutes of wall time, %d failed\n",
        runs.size(), st.seeds.size(), game / 60, wall / 60, failed);
    return failed ? 1 : 0;
}
