#include "launcher/assets_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "image/installation.h"
#include "runtime/audio/arranged.h"
#include "runtime/host/find_path.h"
#include "runtime/host/host_file.h"

namespace {

bool is_folder(const char* path) {
    struct stat sb;
    return stat(path, &sb) == 0 && S_ISDIR(sb.st_mode);
}

void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

}  // namespace

int file_exists(const char* path) {
    struct stat sb;
    return stat(path, &sb) == 0 && !S_ISDIR(sb.st_mode);
}

int asset_find(const char* folder, const char* name, char* out, size_t out_size) {
    char path[ASSET_PATH_CHARS];
    if (!host_find_path(folder, name, path, sizeof path) || !file_exists(path)) return 0;
    if (out && out_size > 0) copy_text(out, out_size, path);
    return 1;
}

int assets_check(const char* path, AssetStatus* st) {
    if (!st) return -1;
    std::memset(st, 0, sizeof *st);
    if (!path || !*path) {
        copy_text(st->status, sizeof st->status, "No folder or file selected.");
        return -1;
    }

    // The folder, and the file the user pointed at when it was one.
    if (config_name_too_long(path)) {
        std::snprintf(st->status, sizeof st->status, "Path too long: more than %zu bytes", CONFIG_PATH_MAX);
        return -1;
    }
    char given_file[ASSET_PATH_CHARS] = "";
    char folder[ASSET_PATH_CHARS];
    if (is_folder(path)) {
        copy_text(folder, sizeof folder, path);
    } else if (file_exists(path)) {
        copy_text(given_file, sizeof given_file, path);
        const char* slash = std::strrchr(path, '/');
        const char* backslash = std::strrchr(path, '\\');
        const char* sep = (slash > backslash) ? slash : backslash;
        if (sep) {
            size_t len = size_t(sep - path);
            if (len > sizeof folder - 1) len = sizeof folder - 1;
            std::memcpy(folder, path, len);
            folder[len] = '\0';
        } else {
            copy_text(folder, sizeof folder, ".");
        }
    } else {
        std::snprintf(st->status, sizeof st->status, "Path not found: %s", path);
        return -1;
    }
    for (size_t len = std::strlen(folder); len > 1 && (folder[len - 1] == '/' || folder[len - 1] == '\\');)
        folder[--len] = '\0';
    copy_text(st->folder, sizeof st->folder, folder);

    // The game takes the way to its folder as it holds it, and refuses a
    // link on it that another user may have put there: such a folder is
    // shown as one it cannot use, and nothing in it is looked at. So is one
    // that the game cannot hold for another reason (links that spell a way
    // longer than the program holds), which its start would end on.
    HostFolder held;
    const bool usable = host_folder_hold(&held, folder);
    const bool refused = !usable && host_file_open_refused();
    const int error = held.error;
    host_folder_release(&held);
    if (refused) {
        copy_text(st->status, sizeof st->status, "Folder refused: another user's link");
        return ASSETS_REFUSED;
    }
    if (!usable) {
        // Short enough that the reason shows in full before the buttons
        // beside the status line.
        std::snprintf(st->status, sizeof st->status, "Cannot open folder: %s", std::strerror(error));
        return ASSETS_REFUSED;
    }

    struct Required {
        const char* name;
        int32_t* flag;
    };
    const Required files[] = {
        {"VAK.DAT", &st->vak_dat},     {"ADLIB.DAT", &st->adlib_dat},     {"VOICE.DAT", &st->voice_dat},
        {"STAGE.DAT", &st->stage_dat}, {"VSPRITE.PAT", &st->vsprite_pat}, {"MT32.DAT", &st->mt32_dat},
        {"SC55.DAT", &st->sc55_dat},
    };
    for (const Required& f : files) *f.flag = asset_find(folder, f.name, nullptr, 0);

    // Arranged music: every folder that holds tracks, the folder's own
    // first, then those relative to the current folder.
    for (const MusicFolder& m : MUSIC_FOLDERS) {
        char dir[ASSET_PATH_CHARS + 64];
        if (m.in_game_folder && host_path_join(dir, sizeof dir, folder, m.path) >= sizeof dir)
            continue;  // a folder name this long has no track folder of its own
        if (arranged_dir_has_tracks(m.in_game_folder ? dir : m.path) == 1) {
            st->music_dir = 1;
            break;
        }
    }

    // The executable: the given file, then every known name in the folder,
    // each followed by its work copy where it has one; the search ends
    // with the last name whether it is found or not.
    if (given_file[0] && file_exists(given_file)) {
        copy_text(st->exe_path, sizeof st->exe_path, given_file);
    } else {
        for (const ExecutableName& e : EXECUTABLE_NAMES) {
            if (asset_find(folder, e.name, st->exe_path, sizeof st->exe_path)) break;
            if (!e.work_copy) continue;
            char work_copy[64];
            host_path_join(work_copy, sizeof work_copy, WORK_FOLDER, e.name);
            if (file_exists(work_copy)) {
                copy_text(st->exe_path, sizeof st->exe_path, work_copy);
                break;
            }
        }
    }
    st->exe = 1;

    if (st->vak_dat && st->adlib_dat && st->voice_dat && st->stage_dat && st->vsprite_pat && st->exe) {
        st->all_required = 1;
        copy_text(st->status, sizeof st->status, "Status: DOS Assets Verified & Ready");
        return 0;
    }
    copy_text(st->status, sizeof st->status, "Status: Missing Required DOS Assets");
    return 1;
}
