#include "app/start.h"

#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/hooks.h"
#include "image/installation.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/loader.h"
#include "runtime/host/find_path.h"
#include "runtime/host/host_file.h"
#include "runtime/host/quit.h"

namespace {

// An executable's path: a name as long as a game folder, or a game folder
// and a name in it.
constexpr size_t EXE_PATH_CHARS = DOS_GAME_DIR_MAX + 32;
constexpr int PLAYED_FOLDERS_MAX = 4;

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
    if (cfg.music_type == 2) return TAIL_MT32;
    if (cfg.music_type == 3) return TAIL_SC55;
    return cfg.sfx_mode == 1 ? TAIL_SPEAKER : TAIL_ADLIB;
}

// The chosen path if it is a file the loader may read, else the start-up's
// executable names in the game folder, else their work copies, each name
// in any case; the chosen path stays when none is (a folder or a huge file
// is passed over without being read).
void find_executable(const char* chosen, const char* game_dir, char* out, size_t size) {
    std::snprintf(out, size, "%s", chosen);
    if (exe_candidate(chosen)) return;
    for (bool work_copies : {false, true}) {
        for (const ExecutableName& e : EXECUTABLE_NAMES) {
            if (!e.start_up || (work_copies && !e.work_copy)) continue;
            char path[EXE_PATH_CHARS];
            if (host_find_path(work_copies ? WORK_FOLDER : game_dir, e.name, path, sizeof path) &&
                exe_candidate(path)) {
                std::snprintf(out, size, "%s", path);
                return;
            }
        }
    }
}

// The folders the arranged-music player searches: the game folder's own,
// then those below the current folder. Gives their number.
int played_music_folders(const char* game_dir, const char* folders[PLAYED_FOLDERS_MAX]) {
    static char own[PLAYED_FOLDERS_MAX][DOS_GAME_DIR_MAX + 32];
    int n = 0;
    for (const MusicFolder& f : MUSIC_FOLDERS) {
        if (!f.played || n == PLAYED_FOLDERS_MAX) continue;
        const char* folder = f.path;
        if (f.in_game_folder) {
            std::snprintf(own[n], sizeof own[n], "%s/%s", game_dir, f.path);
            folder = own[n];
        }
        folders[n++] = folder;
    }
    return n;
}

}  // namespace

int start_program(int argc, char** argv, const StartServices& sv) {
    // First of all: from here on SIGINT, SIGTERM and SIGHUP ask for an end
    // instead of killing the process, each unless it was ignored when the
    // process started (and SDL, started later, leaves the handlers in
    // place). Until the DOS program runs, an end asked for is a
    // plain stop at the start's next check: before the settings file is
    // looked for, after the launcher, and in place of the DOS program.
    // SIGCHLD is put at its default action here too, whatever it was
    // inherited as: the program waits for its own children.
    if (sv.quit_signals_install) sv.quit_signals_install();
    CommandLine line;
    if (!parse_command_line(argc, argv, line)) {
        print_usage(argc > 0 ? argv[0] : "vaktolbrin");
        return 2;
    }
    HostOptions& options = line.options;

    // A game folder the program cannot hold ends the run, be it --game or,
    // without it, the default folder (which the launcher may show when the
    // settings file names none); an executable path it cannot hold is
    // passed over like one that is not there. Every name copied into these
    // has been found to fit.
    const char* game = line.game ? line.game : config_default_game_dir();
    if (!path_fits("game folder", game, true)) return 1;
    static char game_dir[sizeof Config::game_dir];
    static char exe_path[sizeof Config::exe_path];
    std::snprintf(game_dir, sizeof game_dir, "%s", game);
    if (line.record_launcher) return sv.launcher_record ? sv.launcher_record(line.record_launcher, game_dir) : -1;
    if (line.exe && !path_fits("executable", line.exe, true)) line.exe = "";
    std::snprintf(exe_path, sizeof exe_path, "%s", line.exe ? line.exe : DEFAULT_EXE_PATH);

    if (quit_requested()) return 0;
    static Config cfg;
    config_load(&cfg);
    const bool scripted = options.headless || options.keys_spec || options.shots_spec;
    if (!scripted && !options.record_frames_dir && !line.no_launcher && sv.launcher_run) {
        if (line.game) std::snprintf(cfg.game_dir, sizeof cfg.game_dir, "%s", line.game);
        if (line.exe) std::snprintf(cfg.exe_path, sizeof cfg.exe_path, "%s", line.exe);
        if (line.scale > 0) cfg.scale = line.scale;
        // A launcher that cannot show its window fails the run, as the
        // game's window does.
        const int chosen = sv.launcher_run(&cfg);
        if (chosen < 0) return 1;
        if (chosen != 1) return 0;
        if (!path_fits("game folder", cfg.game_dir, false)) return 1;
        options.scale = cfg.scale;
        options.fullscreen = cfg.fullscreen;
        options.aspect_4_3 = cfg.aspect_4_3;
        options.autofire = cfg.autofire;
        set_infinite_shields(cfg.infinite_shields);
        std::snprintf(game_dir, sizeof game_dir, "%s", cfg.game_dir);
        std::snprintf(exe_path, sizeof exe_path, "%s",
                      path_fits("executable", cfg.exe_path, false) ? cfg.exe_path : "");
    }
    if (quit_requested()) return 0;

    RunRequest request;
    request.options = options;
    request.game_dir = game_dir;
    static char exe[EXE_PATH_CHARS];
    find_executable(exe_path, game_dir, exe, sizeof exe);
    request.exe_path = exe;
    request.argv0 = DOS_ARGV0;
    request.tail = scripted ? (line.args ? line.args : TAIL_ADLIB) : tail_from_settings(cfg);
    request.trace_path = line.trace;
    static const char* music_folders[PLAYED_FOLDERS_MAX];
    request.music_folders = music_folders;
    request.music_folder_count = played_music_folders(game_dir, music_folders);
    request.arranged_music = cfg.music_type == 1;
    request.volume_master = cfg.volume_master;
    request.volume_music = cfg.volume_music;
    request.volume_sfx = cfg.volume_sfx;
    request.volume_voice = cfg.volume_voice;
    return host_main(request, sv.host);
}
