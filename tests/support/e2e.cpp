/*
 * Runs the built game as a child process and turns what it leaves behind into values a test can
 * compare. A run starts with a fixed environment and a time limit, and ends as an Outcome holding
 * exit status or signal, wall time and error output. Readers decode the game folder's data,
 * screenshots, call traces, recordings, songs and score tables; many give an empty or negative
 * result when the input is missing or malformed. Picture works the other way, predicting screen
 * pixels from the folder's own sprites and fonts so that a screenshot can be checked against them.
 * Sound and song analysis relies on the external tools sox, oggenc and midicsv.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "image/sprites.h"
#include "support/machine.h"
#include "support/users.h"

namespace e2e {

// ---- files and folders --------------------------------------------------------
std::string build_dir() { return VAK_BUILD_DIR; }

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary);
    f << data;
    return bool(f);
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool make_folder(const std::string& dir, uint32_t seed, bool score) {
    const std::string cmd =
        build_dir() + "/vak-testgame " + dir + " --seed " + std::to_string(seed) + (score ? " --score" : "");
    return command_status(cmd) == 0;
}

// Asks the shell whether it can find the tool, without running it.
bool have_tool(const char* name) { return command_status(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

// Throws when the folder cannot be read, as no error code is passed.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Empty when the path is missing or is not a link; the error code keeps this from throwing.
std::string link_of(const std::string& path) {
    std::error_code ec;
    return std::filesystem::read_symlink(path, ec).string();
}

// ---- runs ---------------------------------------------------------------------
namespace {

// `argv` (argv[0] the program's path) in folder `cwd`, with the game's
// child environment changed as `setup` says; stdout to /dev/null, stderr
// into `cwd`/stderr.txt.
Outcome run_child(const std::string& cwd, const std::vector<std::string>& args, int wall_limit_s,
                  const ChildSetup& setup = {}) {
    const std::string err_path = cwd + "/stderr.txt";
    // Taken before the child starts, so the measured time includes its startup.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_child([&] {
        // Opened before chdir, so a relative cwd still resolves from the parent's folder, and
        // before the change of user, so the player needs no right to create the file. The codes
        // 100, 101 and 102 tell a failed setup, a failed exec and a failed change of user apart.
        const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || chdir(cwd.c_str()) != 0 || dup2(fd, 2) < 0) return 100;
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        game_child_environment();
        // Comes after the defaults, so a test's own values win.
        set_variables(setup.env);
        // The pointers refer to the strings in args, which must stay alive until execv.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (setup.unprivileged && !become(a_player())) return 102;
        alarm(unsigned(wall_limit_s));  // survives the exec
        if (setup.pending_signal) {
            // The mask and the pending signal survive the exec too.
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, setup.pending_signal);
            // Blocked before it is raised; in the other order the signal would act on this child
            // at once and the game would never start.
            sigprocmask(SIG_BLOCK, &one, nullptr);
            raise(setup.pending_signal);
        }
        // Returns only on failure.
        execv(argv[0], argv.data());
        return 101;
    });
    return wait_for_game(pid, start, wall_limit_s, err_path);
}

}  // namespace

Outcome run_game(const std::string& cwd, const std::vector<std::string>& args, int wall_limit_s,
                 const ChildSetup& setup) {
    std::vector<std::string> argv{build_dir() + "/vaktolbrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(cwd, argv, wall_limit_s, setup);
}

// With -e the script stops at its first failing command, whose status becomes the outcome.
Outcome run_shell(const std::string& cwd, const std::string& script, int wall_limit_s) {
    return run_child(cwd, {"/bin/sh", "-e", "-c", script}, wall_limit_s);
}

// The dummy drivers let SDL start without a display or a sound device.
Environment game_environment() {
    return {{"APPDATA", ""},      {"VAK_DEFAULT_GAME", ""},     {"VAK_IDLE_LOG", ""},
            {"VAK_RATE_LOG", ""}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
}

void game_child_environment() { set_variables(game_environment()); }

// Replaces the calling process, so it belongs in a child that has already been forked. If exec
// fails, _exit ends the child without running the exit handlers or flushing the stream buffers it
// inherited from the test.
void exec_game(const std::vector<std::string>& args, unsigned wall_limit_s) {
    game_child_environment();
    const std::string game = build_dir() + "/vaktolbrin";
    std::vector<char*> argv{const_cast<char*>(game.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    alarm(wall_limit_s);
    execv(argv[0], argv.data());
    _exit(101);
}

Outcome wait_for_game(pid_t pid, std::chrono::steady_clock::time_point start, int wall_limit_s,
                      const std::string& err_path) {
    Outcome o;
    int status = 0;
    // The wait outlasts the child's own alarm by HANG_S, so a slow run normally ends by SIGALRM
    // and shows as such. If nothing is reaped, status and signal keep their defaults.
    if (pid > 0 && reaped_with_group(pid, wall_limit_s + HANG_S, "the run", &status)) {
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
    }
    o.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!err_path.empty()) o.err = read_file(err_path);
    // A run that hits its limit fails the test here, whether or not the caller looks at the
    // signal.
    if (o.signal == SIGALRM)
        ADD_FAILURE() << "waited " << std::lround(o.wall_s)
                      << " s for the run to end; its time limit (SIGALRM) ended it";
    return o;
}

std::vector<std::string> headless_args(const std::string& game, double seconds) {
    return {"--game", game, "--headless", "--no-launcher", "--seconds", std::to_string(seconds)};
}

// Builds the time:key list: {1.5, "a"} and {2, "b"} become "1.500:a,2.000:b". The items keep the
// order given; nothing is sorted.
std::string timed(const std::vector<std::pair<double, std::string>>& items) {
    std::string s;
    char t[32];
    for (const auto& [time, key] : items) {
        std::snprintf(t, sizeof t, "%.3f", time);
        if (!s.empty()) s += ',';
        s.append(t).append(1, ':').append(key);
    }
    return s;
}

// The "0" comes 50 ms ahead of the trigger, so it is already registered when the trigger arrives.
void chord(std::vector<std::pair<double, std::string>>& presses, double t, const std::string& trigger) {
    presses.push_back({t, "0"});
    presses.push_back({t + 0.05, trigger});
}

// ---- the folder's data --------------------------------------------------------
namespace {

// Low byte first: 34 12 gives 0x1234. The casts to uint8_t stop bytes from 0x80 up from being
// sign-extended. The caller must make sure that at + 1 lies inside the string.
uint16_t get16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// VSPRITE.PAT: the sprites' data back to back, then a directory of 208
// entries {width, height, packed size (0 = raw)} at the end of the file.
// Packed data: a control byte with bit 7 set repeats the next byte (low 7
// bits) times, otherwise that many literal bytes follow.
std::vector<Sprite> read_sprites(const std::string& b) {
    std::vector<Sprite> v;
    // Shorter than the directory alone, so there is nothing to decode.
    if (b.size() < 208 * 6) return v;
    v.resize(208);
    const size_t dir = b.size() - 208 * 6;
    size_t at = 0;
    for (size_t n = 0; n < 208; ++n) {
        Sprite& s = v[n];
        s.w = get16(b, dir + 6 * n);
        s.h = get16(b, dir + 6 * n + 2);
        const size_t packed = get16(b, dir + 6 * n + 4), size = size_t(s.w) * size_t(s.h);
        // Clamped to the start of the directory, so a wrong size cannot make directory bytes into
        // pixels.
        const size_t end = std::min(dir, at + (packed ? packed : size));
        if (!packed) {
            s.px.assign(b.begin() + long(at), b.begin() + long(end));
        } else {
            size_t i = at;
            while (i < end && s.px.size() < size) {
                // For example 83 07 gives 7 7 7, and 02 09 0A gives 9 10.
                const uint8_t c = uint8_t(b[i]);
                const size_t n_bytes = c & 0x7F;
                if (c & 0x80) {
                    if (i + 1 < end) s.px.insert(s.px.end(), n_bytes, uint8_t(b[i + 1]));
                    i += 2;
                } else {
                    // A literal run cut off by the end of the data contributes just the bytes that
                    // are there.
                    const size_t stop = std::min(end, i + 1 + n_bytes);
                    s.px.insert(s.px.end(), b.begin() + long(i + 1), b.begin() + long(stop));
                    i += 1 + n_bytes;
                }
            }
        }
        // Trims a last run that overshoots and fills missing pixels with 0, so px always holds w *
        // h entries and the drawing code can index it without checks.
        s.px.resize(size);
        // The next sprite starts where the directory says this one ends, even if decoding stopped
        // earlier.
        at = end;
    }
    return v;
}

}  // namespace

GameData read_game_data(const std::string& folder) {
    GameData d;
    const std::string vak = read_file(folder + "/VAK.DAT");
    // Palette, four path records {count | loop << 7, x[count], y[count]},
    // then the 8x8 and the 8x16 font.
    size_t at = 768;
    // A record is one count byte plus two words per point: a first byte of 0x85 means 5 points
    // with the loop bit set, so 1 + 4 * 5 = 21 bytes.
    for (int p = 0; p < 4 && at < vak.size(); ++p) at += 1 + 4 * size_t(uint8_t(vak[at]) & 0x7F);
    // Both fonts cover the 95 characters from 0x20 to 0x7E, at 8 and 16 bytes each: 760 and 1,520.
    // A file too short for them gives empty data, and the sprites are not read either.
    if (at + 760 + 1520 > vak.size()) return d;
    d.palette.assign(vak.begin(), vak.begin() + 768);
    d.font8.assign(vak.begin() + long(at), vak.begin() + long(at + 760));
    d.font16.assign(vak.begin() + long(at + 760), vak.begin() + long(at + 760 + 1520));
    d.sprites = read_sprites(read_file(folder + "/VSPRITE.PAT"));
    return d;
}

// ---- pictures -----------------------------------------------------------------
Image read_ppm(const std::string& path) {
    const std::string b = read_file(path);
    Image img;
    // sscanf returns 2 even when the "255" does not match, so consumed staying 0 is what reveals a
    // bad header.
    int consumed = 0;
    // The header ends at the single newline after "255": a "\n" in the
    // format would also swallow pixel bytes that look like white space.
    if (std::sscanf(b.c_str(), "P6\n%d %d\n255%n", &img.w, &img.h, &consumed) != 2 || consumed == 0 ||
        b.size() <= size_t(consumed) || b[size_t(consumed)] != '\n')
        return {};
    img.rgb = b.substr(size_t(consumed) + 1);
    return img;
}

// Pixels are 16-bit signed so that a negative background can mean "no prediction", which lies
// outside the palette indices 0 to 255.
Picture::Picture(const GameData& data, int background) : data_(data), px_(320 * 200, int16_t(background)) {}

// Draws centred on (cx, cy) with colour 0 transparent. Halves round down: a sprite 15 wide at cx
// 100 covers 93 to 107. The clip's right and bottom edges are exclusive, and pixels off the 320 x
// 200 screen are dropped.
Picture& Picture::sprite(int n, int cx, int cy, Rect clip) {
    const Sprite& s = data_.sprites[size_t(n)];
    const int left = cx - s.w / 2, top = cy - s.h / 2;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int px = left + x, py = top + y;
            const uint8_t p = s.px[size_t(y * s.w + x)];
            if (p && px >= clip.x0 && px < clip.x1 && py >= clip.y0 && py < clip.y1 && px >= 0 && px < 320 && py >= 0 &&
                py < 200)
                px_[size_t(py * 320 + px)] = p;
        }
    return *this;
}

// Places the top left corner at (x0, y0) and writes colour 0 as well, so it covers whatever was
// drawn before.
Picture& Picture::opaque(int n, int x0, int y0) {
    const Sprite& s = data_.sprites[size_t(n)];
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px >= 0 && px < 320 && py >= 0 && py < 200) px_[size_t(py * 320 + px)] = s.px[size_t(y * s.w + x)];
        }
    return *this;
}

// The highest bit of a row is its leftmost pixel. A colour of 256 or more also paints the cell's
// unset pixels with 0: 271 draws in colour 15 on a solid cell, while 15 alone leaves the
// background showing.
void Picture::glyph(const uint8_t* rows, int nrows, int x, int y, int colour) {
    for (int r = 0; r < nrows; ++r)
        for (int b = 0; b < 8; ++b) {
            const int px = x + b, py = y + r;
            if (px < 0 || px >= 320 || py < 0 || py >= 200) continue;
            if (rows[r] & (0x80 >> b))
                px_[size_t(py * 320 + px)] = int16_t(colour & 0xFF);
            else if (colour >= 256)
                px_[size_t(py * 320 + px)] = 0;
        }
}

// A character the font lacks is skipped but still takes up its 8 pixels, so later ones keep their
// columns. 'A' is glyph 33 and starts at byte 264.
Picture& Picture::text8(int x, int y, int colour, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] >= 0x20 && s[i] < 0x7F) glyph(&data_.font8[size_t(s[i] - 0x20) * 8], 8, x + 8 * int(i), y, colour);
    return *this;
}

Picture& Picture::text16(int x, int y, int colour, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] >= 0x20 && s[i] < 0x7F) glyph(&data_.font16[size_t(s[i] - 0x20) * 16], 16, x + 8 * int(i), y, colour);
    return *this;
}

// Unlike the other drawing calls this does not clip, so the rectangle must lie within 320 x 200.
Picture& Picture::fill(Rect r, int colour) {
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) px_[size_t(y * 320 + x)] = int16_t(colour);
    return *this;
}

// The palette has 6-bit levels. Copying the top two bits into the low end spreads them over the
// full range: 63 becomes 255, 32 becomes 130 and 0 stays 0.
std::string Picture::rgb_of(int index) const {
    std::string rgb;
    for (int c = 0; c < 3; ++c) {
        const uint8_t level = data_.palette[size_t(3 * index + c)] & 0x3F;
        rgb.push_back(char(level << 2 | level >> 4));
    }
    return rgb;
}

// Counts the pixels in r that differ from the prediction and reports the first one, in row order,
// through where.
int Picture::mismatches(const Image& shot, Rect r, std::string* where) const {
    // Without a usable screenshot all predicted pixels count as wrong, and at least 1 is returned,
    // so a failed capture cannot pass as a match.
    if (!shot.ok()) return predicted(r) ? predicted(r) : 1;
    int wrong = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const int want = at(x, y);
            // Pixels without a prediction are not compared.
            if (want < 0) continue;
            const size_t i = size_t(y * 320 + x) * 3;
            if (shot.rgb.compare(i, 3, rgb_of(want)) == 0) continue;
            if (!wrong++ && where) {
                char at_xy[32];
                std::snprintf(at_xy, sizeof at_xy, "(%d, %d)", x, y);
                *where = at_xy;
            }
        }
    return wrong;
}

// Lets a test confirm that a region has predictions at all, since mismatches returns 0 for a valid
// screenshot when there are none.
int Picture::predicted(Rect r) const {
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) n += at(x, y) >= 0;
    return n;
}

Picture logo_picture(const GameData& g) {
    Picture p(g, 0);
    namespace spr = gd::spr;
    const Sprite &title = g.sprites[spr::TITLE_BACKDROP], &corner = g.sprites[spr::CORNER];
    p.opaque(spr::TITLE_BACKDROP, 160 - title.w / 2, 100 - title.h / 2)
        .opaque(spr::CORNER, 250 - corner.w / 2, 190 - corner.h / 2);
    // These go on last, as they are transparent at colour 0 and must lie over the two opaque
    // pieces.
    return p.sprite(spr::EMBLEM, 160, 128).sprite(spr::LEFT_SLIDE, 144, 66).sprite(spr::RIGHT_SLIDE, 200, 60);
}

// ---- the call trace -------------------------------------------------------------
std::vector<Call> read_trace(const std::string& path, const std::set<std::string>& names) {
    std::vector<Call> calls;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return calls;
    // The scan widths of 31 and 127 leave room for the terminator in these buffers.
    char line[256], addr[32], name[128];
    double t = 0;
    // A line counts when it holds a time, an address and a name; others are skipped. An empty set
    // of names keeps all calls.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "%lf %31s %127s", &t, addr, name) == 3 && (names.empty() || names.count(name)))
            calls.push_back({t, name});
    std::fclose(f);
    return calls;
}

std::vector<double> times_of(const std::vector<Call>& trace, const std::string& name) {
    std::vector<double> v;
    for (const Call& c : trace)
        if (c.name == name) v.push_back(c.t);
    return v;
}

// The trace is searched in file order, and a call exactly at from counts. -1 means there was none.
double first_after(const std::vector<Call>& trace, const std::string& name, double from) {
    for (const Call& c : trace)
        if (c.t >= from && c.name == name) return c.t;
    return -1;
}

// Other calls may come between the names: A, X, B satisfies {A, B}. Each call matches at most one
// name, so a name listed twice needs two calls. On failure, missing gets the first name not
// reached.
bool in_order(const std::vector<Call>& trace, const std::vector<std::string>& names, double from,
              std::string* missing) {
    size_t next = 0;
    for (const Call& c : trace)
        if (next < names.size() && c.t >= from && c.name == names[next]) ++next;
    if (next < names.size() && missing) *missing = names[next];
    return next == names.size();
}

// ---- sound through sox ----------------------------------------------------------
Level sox_level(const std::string& wav, double t0, double seconds) {
    char cmd[1024];
    // remix 1 keeps the first channel. sox writes its statistics to stderr, hence the redirection
    // into the output that is parsed.
    std::snprintf(cmd, sizeof cmd, "sox '%s' -n trim %.4f %.4f remix 1 stat -freq 2>&1", wav.c_str(), t0, seconds);
    std::istringstream out(run_command(cmd));
    Level l;
    // The spectrum: "frequency power" lines, one block per 4,096 samples,
    // summed over the blocks; then the statistics.
    std::map<double, double> power;
    std::string line;
    while (std::getline(out, line)) {
        double hz = 0, p = 0;
        char extra = 0;
        // The trailing %c catches lines with more text after two numbers: they scan as 3 and are
        // not taken for spectrum lines.
        if (std::sscanf(line.c_str(), "%lf %lf %c", &hz, &p, &extra) == 2) {
            power[hz] += p;
        } else if (line.rfind("RMS     amplitude:", 0) == 0) {
            // Both labels are 18 characters long, so the number follows at that offset.
            l.rms = std::atof(line.c_str() + 18);
        } else if (line.rfind("Maximum amplitude:", 0) == 0) {
            l.max = std::atof(line.c_str() + 18);
        }
    }
    auto best = power.end();
    // The entry at 0 Hz is left out, since a constant offset in the recording is not a tone.
    for (auto it = power.begin(); it != power.end(); ++it)
        if (it->first > 0 && (best == power.end() || it->second > best->second)) best = it;
    // The interpolation needs a neighbour on each side; without them peak_hz keeps its default,
    // while rms and max are still returned.
    if (best == power.end() || best == power.begin() || std::next(best) == power.end()) return l;
    // A parabola through the peak and its neighbours (log power).
    const double a = std::log(std::prev(best)->second + 1e-9), b = std::log(best->second + 1e-9),
                 c = std::log(std::next(best)->second + 1e-9), step = std::next(best)->first - best->first;
    // The shift is in steps between spectrum lines. Logs of 1, 3 and 2 give 0.5 * -1 / -3, about
    // 0.17 of a step towards the stronger neighbour. Three equal values would divide by zero,
    // hence the test.
    const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
    l.peak_hz = best->first + shift * step;
    return l;
}

// -1 when sox prints nothing, for instance because the file is missing.
double sox_seconds(const std::string& wav) {
    const std::string out = run_command("sox --i -D '" + wav + "' 2>/dev/null");
    return out.empty() ? -1 : std::atof(out.c_str());
}

bool make_ogg_tone(const std::string& path, double hz, double seconds) {
    const std::string wav = path + ".wav";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "sox -n -r 44100 -c 2 -b 16 '%s' synth %.3f sine %.3f vol 0.5 >/dev/null 2>&1 && "
                  "oggenc -Q -o '%s' '%s' >/dev/null 2>&1",
                  wav.c_str(), seconds, hz, path.c_str(), wav.c_str());
    // The shell runs the encoder only if sox succeeded. The intermediate WAV is removed in either
    // case.
    const bool ok = command_status(cmd) == 0;
    std::remove(wav.c_str());
    return ok && file_exists(path);
}

// ---- songs through midicsv --------------------------------------------------------
Song read_song(const std::string& song_file, int number, uint8_t scramble) {
    Song song;
    const std::string b = read_file(song_file);
    // The file opens with 20 two-byte sizes, 40 bytes in all, and the songs follow back to back.
    if (b.size() < 40 || number < 0 || number >= 20) return song;
    size_t at = 40, size = 0;
    // Adds up the sizes of the songs before the wanted one: song 2 starts at 40 + size 0 + size 1,
    // and size is left holding its own length.
    for (int n = 0; n <= number; ++n) {
        at += size;
        size = get16(b, size_t(2 * n));
    }
    if (at + size > b.size()) return song;
    std::string smf = b.substr(at, size);
    // XOR with the same byte undoes the scrambling; a scramble of 0 leaves the data as it is.
    for (char& c : smf) c = char(uint8_t(c) ^ scramble);
    const std::string mid = song_file + "." + std::to_string(number) + ".mid";
    if (!write_file(mid, smf)) return song;
    std::istringstream in(run_command("midicsv '" + mid + "' 2>/dev/null"));
    std::remove(mid.c_str());
    std::string line;
    // Notes that have started but not ended. Those still open at the end of the song are dropped.
    std::vector<Note> open;
    while (std::getline(in, line)) {
        int track = 0, channel = 0, key = 0, value = 0;
        long tick = 0;
        char kind[32] = {};
        // Three fields are enough, because some events have no numeric channel or key; the missing
        // values stay 0.
        if (std::sscanf(line.c_str(), "%d, %ld, %31[A-Za-z_], %d, %d, %d", &track, &tick, kind, &channel, &key,
                        &value) < 3)
            continue;
        const std::string k = kind;
        if (k == "Header") song.ok = true;
        if (k == "Pitch_bend_c") song.bends.push_back({tick, key});  // "track, tick, kind, channel, value"
        // By MIDI convention a note-on with velocity 0 is a note-off.
        const bool on = k == "Note_on_c" && value > 0, off = k == "Note_off_c" || (k == "Note_on_c" && value == 0);
        if (on) open.push_back({tick, tick, channel, key});
        if (!off) continue;
        // Closes the oldest open note with the same channel and key, so overlapping repeats pair
        // up first in, first out. Notes therefore enter the song in the order they end, not the
        // order they start.
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it->channel == channel && it->key == key) {
                song.notes.push_back({it->start, tick, channel, key});
                open.erase(it);
                break;
            }
    }
    return song;
}

// Equal temperament around key 69 at 440 Hz; twelve keys lower, key 57 gives 220 Hz.
double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// ---- SCORE.DAT ------------------------------------------------------------------
std::vector<ScoreRow> read_scores(const std::string& path) {
    const std::string b = read_file(path);
    std::vector<ScoreRow> rows;
    // Five rows of 17 bytes: a four-byte score, a twelve-byte name and a level byte. Any other
    // size gives no rows.
    if (b.size() != 85) return rows;
    for (size_t r = 0; r < 5; ++r) {
        const size_t at = r * 17;
        ScoreRow row;
        row.score = uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16;
        // A name of the full twelve characters has no terminator, so the length search must stop
        // at 12.
        row.name = std::string(b.c_str() + at + 4, strnlen(b.c_str() + at + 4, 12));
        row.level = uint8_t(b[at + 16]);
        rows.push_back(row);
    }
    return rows;
}

// The inverse of read_scores, with one 17-byte row per entry. Reading the result back needs
// exactly five rows.
std::string score_file(const std::vector<ScoreRow>& rows) {
    std::string table;
    for (const ScoreRow& r : rows) {
        std::string row(17, '\0');
        for (int b = 0; b < 4; ++b) row[size_t(b)] = char(r.score >> (8 * b));
        // Overwrites as many bytes as the name has and leaves zeros after it. Names must not
        // exceed 12 characters, or they run into the level byte and can lengthen the row.
        row.replace(4, r.name.size(), r.name);
        row[16] = char(r.level);
        table += row;
    }
    return table;
}

}  // namespace e2e
