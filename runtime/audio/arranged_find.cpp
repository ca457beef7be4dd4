// The arranged music's track finder: by folder, then by the song's name,
// then by its number, every name matched whatever its case.
#include "runtime/audio/arranged_find.h"

#include <cstdio>
#include <span>

#include "runtime/audio/arranged.h"
#include "runtime/host/find_path.h"
#include "runtime/host/host_file.h"

namespace {

char music_dir[512] = "enhanced_music";

const char* const search_folders_fixed[] = {"enhanced_music", "vak-tolbrin/enhanced_music"};

const char* search_folder(int i) { return i == 0 ? music_dir : search_folders_fixed[i - 1]; }
constexpr int SEARCH_FOLDERS = 3;

// The names the program gives: by song number, and the ones a folder of
// tracks usually holds.
std::span<const char*const> names_by_song, usual_names;

const char* track_name(int song) {
    return song >= 0 && size_t(song) < names_by_song.size() ? names_by_song[size_t(song)] : nullptr;
}

// Only a regular file that opens for reading is a track; it is opened
// without waiting, so a FIFO or a device named like a track is passed over.
bool readable(const char* path) {
    FILE* f = host_file_read(path);
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Finds a track file whose every path component matches in any case; its
// real path goes to out.
bool find_file(const char* path, char* out, size_t size) {
    return host_find_path("", path, out, size) && readable(out);
}

bool find_in(const char* folder, const char* name, char* out, size_t size) {
    if (!folder[0]) return false;
    char path[1024];
    int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
    return n > 0 && size_t(n) < sizeof path && find_file(path, out, size);
}

constexpr const char* EXTENSIONS[] = {".ogg", ".wav"};

}  // namespace

void arranged_folder_set(const char* dir) {
    if (dir && dir[0]) std::snprintf(music_dir, sizeof music_dir, "%s", dir);
}

void arranged_folder_reset() { std::snprintf(music_dir, sizeof music_dir, "%s", "enhanced_music"); }

bool arranged_locate(const char* path, char* real, size_t size) {
    bool found = find_file(path, real, size);
    for (int f = 0; !found && f < SEARCH_FOLDERS; ++f) {
        char name[600];
        for (const char* ext : EXTENSIONS) {
            std::snprintf(name, sizeof name, "%s%s", path, ext);
            if ((found = find_in(search_folder(f), name, real, size))) break;
        }
    }
    return found;
}

void arranged_set_track_names(std::span<const char* const> by_song, std::span<const char* const> usual) {
    names_by_song = by_song;
    usual_names = usual;
}

int arranged_find_track(int song, char* out_path, size_t path_size) {
    const char* base = track_name(song);
    static const char* const numbered[] = {"track_%02d", "track%02d", "track_%d", "track%d", "%02d", "%d"};
    for (int f = 0; f < SEARCH_FOLDERS; ++f) {
        const char* folder = search_folder(f);
        char name[64];
        if (base) {
            for (const char* ext : EXTENSIONS) {
                std::snprintf(name, sizeof name, "%s%s", base, ext);
                if (find_in(folder, name, out_path, path_size)) return 1;
            }
        }
        if (song < 0) continue;
        for (const char* ext : EXTENSIONS) {
            for (const char* pattern : numbered) {
                int n = std::snprintf(name, sizeof name, pattern, song);
                std::snprintf(name + n, sizeof name - size_t(n), "%s", ext);
                if (find_in(folder, name, out_path, path_size)) return 1;
            }
        }
    }
    return 0;
}

int arranged_dir_has_tracks(const char* dir) {
    // The usual names, then the first song's numbered names.
    static const char* const first_song[] = {"track_01", "track01", "01"};
    const char* folder = dir && dir[0] ? dir : music_dir;
    char real[1024];
    for (const auto& names : {usual_names, std::span<const char* const>(first_song)}) {
        for (const char* base : names) {
            for (const char* ext : EXTENSIONS) {
                char name[64];
                std::snprintf(name, sizeof name, "%s%s", base, ext);
                if (find_in(folder, name, real, sizeof real)) return 1;
            }
        }
    }
    return 0;
}
