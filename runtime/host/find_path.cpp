#include "runtime/host/find_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/host/host_file.h"

namespace {

// Where paths are looked up from: the current folder (a path that begins
// with '/' from the root), or a held folder. On Windows a held folder's
// paths begin with its own path, and the current folder stands for both.
#ifdef _WIN32
constexpr int CURRENT_FOLDER = -1;
bool status(int, const char* path, struct stat* st) { return stat(path, st) == 0; }
DIR* open_folder(int, const char* path) { return opendir(path[0] ? path : "."); }
#else
constexpr int CURRENT_FOLDER = AT_FDCWD;
bool status(int base, const char* path, struct stat* st) { return fstatat(base, path, st, 0) == 0; }
DIR* open_folder(int base, const char* path) {
    const int fd = openat(base, path[0] ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (fd >= 0 && !dir) close(fd);
    return dir;
}
#endif

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && ascii_lower(*a) == ascii_lower(*b); ++a, ++b) {
    }
    return *a == *b;
}

// The entry of folder ("" for the base itself) that matches part ignoring
// ASCII case, the lowest in byte order when several do, into found (as
// long as part); false when none matches.
bool matching_entry(int base, const char* folder, const char* part, char* found) {
    DIR* dir = open_folder(base, folder);
    if (!dir) return false;
    bool any = false;
    while (const dirent* e = readdir(dir)) {
        if (same_ignoring_case(e->d_name, part) && (!any || std::strcmp(e->d_name, found) < 0)) {
            std::strcpy(found, e->d_name);
            any = true;
        }
    }
    closedir(dir);
    return any;
}

// host_find_path below `base`, out beginning with `start` (a path from the
// base); with `look` false nothing is looked up and every component is
// taken as written.
bool find(int base, const char* start, const char* name, char* out, size_t out_size, long long* size, bool look) {
    if (out_size == 0) return false;
    size_t len = std::strlen(start);
    if (len >= out_size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, start, len + 1);
    bool missing = !look;  // nothing matched a component: nothing below it exists
    struct stat st;
    for (const char* p = name; *p;) {
        if (*p == '/') {
            ++p;
            continue;
        }
        const size_t n = std::strcspn(p, "/");
        const bool slash = len > 0 && out[len - 1] != '/';
        if (len + slash + n >= out_size) {
            out[0] = '\0';
            return false;
        }
        char* at = out + len + slash;  // where the component goes
        if (slash) out[len] = '/';
        std::memcpy(at, p, n);
        at[n] = '\0';
        if (!missing && !status(base, out, &st)) {
            // No entry is longer than a file name can be.
            char part[256], found[256];
            missing = n >= sizeof part;
            if (!missing) {
                std::memcpy(part, at, n + 1);
                const char kept = out[len];
                out[len] = '\0';  // the folder alone
                missing = !matching_entry(base, out, part, found);
                out[len] = kept;
                if (!missing) std::memcpy(at, found, n);
            }
        }
        len += slash + n;
        p += n;
    }
    if (missing || !status(base, out, &st)) return false;
    if (size) *size = (long long)st.st_size;
    return true;
}

}  // namespace

bool host_find_path(const char* folder, const char* name, char* out, size_t out_size) {
    const char* start = folder[0] ? folder : name[0] == '/' ? "/" : "";
    return find(CURRENT_FOLDER, start, name, out, out_size, nullptr, true);
}

bool host_find_path(const HostFolder& folder, const char* name, char* out, size_t out_size, long long* size) {
#ifdef _WIN32
    // The folder's own path, then the components alone.
    const size_t skip = std::strlen(folder.real) + 1;
    char whole[HOST_PATH_MAX];
    const bool found =
        find(CURRENT_FOLDER, folder.error ? "" : folder.real, name, whole, sizeof whole, size, folder.error == 0);
    const char* below = folder.error ? whole : std::strlen(whole) >= skip ? whole + skip : "";
    if (!whole[0] || std::snprintf(out, out_size, "%s", below) >= int(out_size)) {
        if (out_size) out[0] = '\0';
        return false;
    }
    return found;
#else
    return find(folder.fd, "", name, out, out_size, size, folder.error == 0);
#endif
}
