// The arranged music's track finder: by folder, then by the song's name,
// then by its number, every name matched whatever its case.
#include "runtime/audio/arranged_find.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "runtime/audio/arranged.h"
#include "runtime/host/find_path.h"
#include "runtime/host/host_file.h"

namespace {

// A search folder's path, and a track's path in it: as long as any path
// the program holds (a game folder of 1,023 bytes with its
// "enhanced_music"), with room for a track's name.
constexpr size_t FOLDER_CHARS = 1100, TRACK_PATH_CHARS = FOLDER_CHARS + 64;

char folders[ARRANGED_FOLDERS_MAX][FOLDER_CHARS];
int folder_count = 0;

// The base names the program gives, by song number.
std::span<const char* const> names_by_song;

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
    char path[TRACK_PATH_CHARS];
    return host_path_join(path, sizeof path, folder, name) < sizeof path && find_file(path, out, size);
}

constexpr const char* EXTENSIONS[] = {".ogg", ".wav"};

// The track of a song in one folder: by its name, then by its number (a
// negative song has neither).
bool find_song_in(const char* folder, int song, char* out, size_t size) {
    static const char* const numbered[] = {"track_%02d", "track%02d", "track_%d", "track%d", "%02d", "%d"};
    char name[64];
    if (const char* base = track_name(song)) {
        for (const char* ext : EXTENSIONS) {
            std::snprintf(name, sizeof name, "%s%s", base, ext);
            if (find_in(folder, name, out, size)) return true;
        }
    }
    if (song < 0) return false;
    for (const char* ext : EXTENSIONS) {
        for (const char* pattern : numbered) {
            int n = std::snprintf(name, sizeof name, pattern, song);
            std::snprintf(name + n, sizeof name - size_t(n), "%s", ext);
            if (find_in(folder, name, out, size)) return true;
        }
    }
    return false;
}

}  // namespace

void arranged_folders_set(const char* const* list, int count) {
    folder_count = std::clamp(count, 0, ARRANGED_FOLDERS_MAX);
    for (int i = 0; i < folder_count; ++i) {
        // A folder too long to hold is no folder: searching a cut name
        // could find another folder's tracks.
        const char* folder = list[i] ? list[i] : "";
        if (std::snprintf(folders[i], sizeof folders[i], "%s", folder) >= int(sizeof folders[i])) folders[i][0] = 0;
    }
}

bool arranged_locate(const char* path, char* real, size_t size) {
    bool found = find_file(path, real, size);
    for (int f = 0; !found && f < folder_count; ++f) {
        char name[600];
        for (const char* ext : EXTENSIONS) {
            std::snprintf(name, sizeof name, "%s%s", path, ext);
            if ((found = find_in(folders[f], name, real, size))) break;
        }
    }
    return found;
}

void arranged_set_track_names(std::span<const char* const> by_song) { names_by_song = by_song; }

int arranged_find_track(int song, char* out_path, size_t path_size) {
    for (int f = 0; f < folder_count; ++f)
        if (find_song_in(folders[f], song, out_path, path_size)) return 1;
    return 0;
}

int arranged_dir_has_tracks(const char* dir) {
    const char* folder = dir && dir[0] ? dir : folder_count ? folders[0] : "";
    char real[TRACK_PATH_CHARS];
    for (size_t song = 0; song < names_by_song.size(); ++song)
        if (find_song_in(folder, int(song), real, sizeof real)) return 1;
    return 0;
}
