#include "runtime/host/startup.h"

#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/dos/loader.h"
#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/host/display.h"
#include "runtime/host/exit.h"
#include "runtime/host/host_file.h"
#include "runtime/host/input.h"
#include "runtime/host/quit.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint16_t LOAD_SEGMENT = 0x0800;
constexpr uint16_t DOS_MAIN_OFF = 0x0175;
constexpr uint16_t ARG_BLOCK_BYTES = 512;
constexpr uint16_t ARG_STRINGS = 0x40;
constexpr size_t TAIL_MAX = 127;
// An executable's path: a name as long as a game folder, or a game folder
// and a name in it.
constexpr size_t EXE_PATH_CHARS = DOS_GAME_DIR_MAX + 32;
// The ranges of the numeric options: a time limit of 0 means none, a frame
// rate of 0 the default rate, a scale of 0 the default scale.
constexpr double SECONDS_MAX = 1e9, RECORD_FPS_MAX = 1000, SCALE_MIN = 0, SCALE_MAX = 16;

const char* const USAGE =
    "usage: %s [--game DIR] [--exe FILE] [--args \" a v\"] [--scale N] [--verbose]\n"
    "       [--headless] [--seconds S] [--keys \"T:KEY,...\"] [--shots \"T:f.ppm,...\"]\n"
    "       [--record-frames DIR] [--record-fps FPS] [--record-launcher DIR] [--wav f.wav]\n"
    "       [--no-launcher] [--trace-calls FILE]\n";

// What the command line asked for besides HostOptions.
struct CommandLine {
    const char* game = nullptr;
    const char* exe = nullptr;
    const char* args = nullptr;
    const char* record_launcher = nullptr;
    const char* trace = nullptr;
    int scale = 0;
    bool no_launcher = false;
};

// The CPU record lives outside main's frame: the exit paths jump back over
// everything that used it.
CpuState dos_cpu;

// Fills options and line; false for an unrecognised argument, which is
// named on stderr. An option without its value ends the process.
bool parse_command_line(int argc, char** argv, HostOptions& options, CommandLine& line) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a);
                std::exit(2);
            }
            return argv[++i];
        };
        // A number within [lo, hi]; anything else ends the process like a
        // missing value.
        auto number = [&](double lo, double hi) -> double {
            const char* text = value();
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(text, &end);
            if (end == text || *end || errno == ERANGE || !(v >= lo && v <= hi)) {
                std::fprintf(stderr, "%s needs a number from %g to %g, not \"%s\"\n", a, lo, hi, text);
                std::fprintf(stderr, USAGE, argv[0]);
                std::exit(2);
            }
            return v;
        };
        if (!std::strcmp(a, "--game"))
            line.game = value();
        else if (!std::strcmp(a, "--exe"))
            line.exe = value();
        else if (!std::strcmp(a, "--args"))
            line.args = value();
        else if (!std::strcmp(a, "--scale"))
            options.scale = line.scale = int(number(SCALE_MIN, SCALE_MAX));
        else if (!std::strcmp(a, "--no-launcher"))
            line.no_launcher = true;
        else if (!std::strcmp(a, "--record-launcher"))
            line.record_launcher = value();
        else if (!std::strcmp(a, "--headless"))
            options.headless = 1;
        else if (!std::strcmp(a, "--seconds"))
            options.seconds = number(0, SECONDS_MAX);
        else if (!std::strcmp(a, "--keys"))
            options.keys_spec = value();
        else if (!std::strcmp(a, "--shots"))
            options.shots_spec = value();
        else if (!std::strcmp(a, "--record-frames"))
            options.record_frames_dir = value();
        else if (!std::strcmp(a, "--record-fps"))
            options.record_fps = number(0, RECORD_FPS_MAX);
        else if (!std::strcmp(a, "--wav"))
            options.wav_path = value();
        else if (!std::strcmp(a, "--verbose"))
            options.verbose = 1;
        else if (!std::strcmp(a, "--trace-calls"))
            line.trace = value();
        else {
            std::fprintf(stderr, "unknown %s \"%s\"\n", a[0] == '-' ? "option" : "argument", a);
            return false;
        }
    }
    return true;
}

// Whether a folder or file name fits what the program holds; one that does
// not is named on stderr as too long. The settings record keeps one
// character past the limit of a longer name, so the length of a name from
// it (`whole` false) is not known.
bool path_fits(const char* what, const char* path, bool whole) {
    const size_t bytes = std::strlen(path);
    if (bytes <= DOS_GAME_DIR_MAX) return true;
    char shown[96], reason[64];
    host_path_shown(path, shown, sizeof shown);
    host_path_too_long(whole ? bytes : 0, DOS_GAME_DIR_MAX, reason, sizeof reason);
    std::fprintf(stderr, "%s %s: %s\n", what, shown, reason);
    return false;
}

const char* tail_from_settings(const Config& cfg) {
    if (cfg.music_type == 2) return " m v";
    if (cfg.music_type == 3) return " s v";
    return cfg.sfx_mode == 1 ? " i v" : " a v";
}

// The chosen path if it is a file the loader may read, else the usual
// names in the game folder, else the work copy; the chosen path stays when
// none is (a folder or a huge file is passed over without being read).
void find_executable(const char* chosen, const char* game_dir, char* out, size_t size) {
    char candidates[3][EXE_PATH_CHARS];
    std::snprintf(candidates[0], sizeof candidates[0], "%s/VAK_EN_FINAL.EXE", game_dir);
    std::snprintf(candidates[1], sizeof candidates[1], "%s/VAK_EN.EXE", game_dir);
    std::snprintf(candidates[2], sizeof candidates[2], "work/VAK_EN_FINAL.EXE");
    const char* path = chosen;
    if (!exe_candidate(chosen)) {
        for (const char* c : {candidates[0], candidates[1], candidates[2]}) {
            if (exe_candidate(c)) {
                path = c;
                break;
            }
        }
    }
    std::snprintf(out, size, "%s", path);
}

uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Calls the DOS program's main under the exit jump point; the exit code.
int32_t run_dos_main(CpuState* cpu) {
    if (setjmp(main_env) == 0) {
        far_call(cpu, load_segment, DOS_MAIN_OFF, 0, 0);
        exit_code = int16_t(cpu->AX);
    }
    return exit_code;
}

template <typename F, typename... A>
void maybe(F* f, A... a) {
    if (f) f(a...);
}

// Screenshots whose time the run did not reach: asked for and not written.
void report_unplayed_shots() {
    for (const ScriptEvent* e = script_next(); e; script_advance(), e = script_next()) {
        if (e->kind != SCRIPT_SCREENSHOT) continue;
        char why[64];
        std::snprintf(why, sizeof why, "the run ended before %.3f s", double(e->time_us) / 1e6);
        capture_failed_because(e->path, why);
    }
}

}  // namespace

ArgBlock build_argv(const char* tail) {
    const uint16_t block = dos_alloc(ARG_BLOCK_BYTES);
    char work[TAIL_MAX + 1];
    std::snprintf(work, sizeof work, "%s", tail ? tail : "");
    const char* args[1 + ARGV_MAX_TOKENS] = {DOS_ARGV0};
    int argc = 1;
    for (char* t = std::strtok(work, " \t"); t && argc <= ARGV_MAX_TOKENS; t = std::strtok(nullptr, " \t"))
        args[argc++] = t;
    uint16_t at = ARG_STRINGS;
    for (int i = 0; i < argc; ++i) {
        mem_write16(block, uint16_t(4 * i), at);
        mem_write16(block, uint16_t(4 * i + 2), block);
        for (const char* c = args[i];; ++c) {
            mem_write8(block, at++, uint8_t(*c));
            if (!*c) break;
        }
    }
    for (int w = 0; w < 4; ++w) mem_write16(block, uint16_t(4 * argc + 2 * w), 0);
    return ArgBlock{argc, block, 0, block, uint16_t(4 * argc + 4)};
}

int host_main(int argc, char** argv, const HostServices& sv) {
    // First of all: from here on SIGINT and SIGTERM ask for an end instead
    // of killing the process (and SDL, started later, leaves the handlers
    // in place). Until the DOS program runs, an end asked for is a plain
    // stop at the start-up's next check: before the settings file is
    // looked for, after the launcher, and in place of the DOS program.
    maybe(sv.quit_signals_install);
    HostOptions& options = host_options;
    CommandLine line;
    if (!parse_command_line(argc, argv, options, line)) {
        std::fprintf(stderr, USAGE, argc > 0 ? argv[0] : "vaktolbrin");
        return 2;
    }

    // A game folder the program cannot hold ends the run; an executable
    // path it cannot hold is passed over like one that is not there.
    // Every name copied into these has been found to fit.
    if (line.game && !path_fits("game folder", line.game, true)) return 1;
    static char game_dir[sizeof Config::game_dir];
    static char exe_path[sizeof Config::exe_path];
    std::snprintf(game_dir, sizeof game_dir, "%s", line.game ? line.game : "vak-tolbrin");
    if (line.record_launcher) return sv.launcher_record ? sv.launcher_record(line.record_launcher, game_dir) : -1;
    if (line.exe && !path_fits("executable", line.exe, true)) line.exe = "";
    std::snprintf(exe_path, sizeof exe_path, "%s", line.exe ? line.exe : "work/VAK_EN_FINAL.EXE");

    if (quit_requested()) return 0;
    static Config cfg;
    config_load(&cfg);
    const bool scripted = options.headless || options.keys_spec || options.shots_spec;
    if (!scripted && !options.record_frames_dir && !line.no_launcher && sv.launcher_run) {
        if (line.game) std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "%s", line.game);
        if (line.exe) std::snprintf(cfg.exe_path, sizeof cfg.exe_path, "%s", line.exe);
        if (line.scale > 0) cfg.scale = line.scale;
        const int chosen = sv.launcher_run(&cfg);
        if (chosen == LAUNCHER_NO_DISPLAY) return 1;
        if (chosen != 1) return 0;
        if (!path_fits("game folder", cfg.game_dir, false)) return 1;
        options.scale = cfg.scale;
        options.fullscreen = cfg.fullscreen;
        options.aspect_4_3 = cfg.aspect_4_3;
        options.autofire = cfg.autofire;
        maybe(sv.set_infinite_shields, cfg.infinite_shields);
        std::snprintf(game_dir, sizeof game_dir, "%s", cfg.game_dir);
        std::snprintf(exe_path, sizeof exe_path, "%s",
                      path_fits("executable", cfg.exe_path, false) ? cfg.exe_path : "");
    }
    if (quit_requested()) return 0;
    const char* tail = scripted ? (line.args ? line.args : " a v") : tail_from_settings(cfg);

    char music_dir[DOS_GAME_DIR_MAX + 32];
    std::snprintf(music_dir, sizeof music_dir, "%s/enhanced_music", game_dir);
    maybe(sv.arranged_set_dir, static_cast<const char*>(music_dir));
    maybe(sv.arranged_enable, int(cfg.music_type == 1));
    maybe(sv.set_master_volume, int(cfg.volume_master));
    maybe(sv.set_music_volume, int(cfg.volume_music));
    maybe(sv.set_sfx_volume, int(cfg.volume_sfx));
    maybe(sv.set_voice_volume, int(cfg.volume_voice));

    static char exe[EXE_PATH_CHARS];
    find_executable(exe_path, game_dir, exe, sizeof exe);

    ExeInfo info{};
    if (exe_load(exe, LOAD_SEGMENT, tail, &info) != 0) return 1;
    if (options.verbose)
        std::fprintf(stderr, "loaded %s at %04X: %u bytes, %u relocs; heap %04X-9FFF\n",
                     info.builtin ? "built-in image" : exe, LOAD_SEGMENT, unsigned(info.image_bytes),
                     unsigned(info.relocation_count), info.heap_start);
    dos_set_game_dir(game_dir);
    dos_heap_init(info.heap_start, 0xA000);
    clib_files_reset();  // the C library's file block, first in the arena

    if (line.trace && !trace_open(line.trace)) capture_failed(line.trace);

    auto started = std::chrono::steady_clock::now();
    if (sv.video_init && sv.video_init(options) != 0) return 1;
    const uint64_t video_ms = elapsed_ms(started);
    started = std::chrono::steady_clock::now();
    if (sv.audio_init && sv.audio_init(44100, !options.headless) != 0 && !options.headless)
        std::fputs("audio: no output device, continuing silently\n", stderr);
    const uint64_t audio_ms = elapsed_ms(started);
    maybe(sv.bios_setup);
    if (options.verbose && !options.headless)
        std::fprintf(stderr, "host init: video %llu ms, audio %llu ms\n", (unsigned long long)video_ms,
                     (unsigned long long)audio_ms);

    set_exit_hook(exit_to_main);
    dos_exit_hook = exit_to_main;

    dos_cpu = CpuState{};
    dos_cpu.SP = gd::DGROUP_STACK_TOP;
    dos_cpu.DS = dos_cpu.ES = dos_cpu.SS = uint16_t(load_segment + gd::DGROUP_REL);
    dos_cpu.IF = 1;
    for (uint32_t off = gd::DGROUP_INIT_END; off < gd::DGROUP_BSS_END; ++off) mem_write8(dos_cpu.DS, uint16_t(off), 0);
    const ArgBlock args = build_argv(tail);
    for (uint16_t word : {args.envp_seg, args.envp_off, args.argv_seg, args.argv_off, uint16_t(args.argc)})
        push16(&dos_cpu, word);

    // An end asked for while the devices started: the DOS program does not
    // start, and the run ends as a plain stop.
    const int32_t code = quit_requested() ? 0 : run_dos_main(&dos_cpu);

    if (options.verbose) {
        const HostStats h = sv.host_stats ? sv.host_stats() : HostStats{};
        const AudioStats a = sv.audio_stats ? sv.audio_stats() : AudioStats{};
        std::fprintf(stderr,
                     "exit %d after %.2f s: %llu timer IRQs, %llu keyboard IRQs, %llu frames, %llu idle waits, "
                     "%llu polls\n",
                     int(code), double(host_time_us()) / 1e6, (unsigned long long)h.timer_irqs,
                     (unsigned long long)h.keyboard_irqs, (unsigned long long)h.frames,
                     (unsigned long long)h.idle_waits, (unsigned long long)h.polls);
        std::fprintf(stderr, "audio stats: %u opl writes, %u voice clips, %u voice frames\n", a.opl_writes,
                     a.voice_clips, a.voice_frames);
    }
    maybe(sv.video_shutdown);
    maybe(sv.audio_close);
    maybe(sv.arranged_shutdown);
    if (!trace_close() && line.trace) capture_failed(line.trace);
    report_unplayed_shots();
    // A game file the program gave up on makes whatever end it took a
    // failure; a capture that could not be written makes an otherwise
    // normal end one: the run was made for its captures.
    if (dos_file_failure()) return GAME_FILE_FAILED_STATUS;
    if ((code & 0xFF) == 0 && capture_any_failed()) return CAPTURE_FAILED_STATUS;
    return code & 0xFF;
}
