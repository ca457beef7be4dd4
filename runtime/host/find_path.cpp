#include "runtime/host/find_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && ascii_lower(*a) == ascii_lower(*b); ++a, ++b) {
    }
    return *a == *b;
}

// The entry of folder ("" for the current one) that matches part ignoring
// ASCII case, the lowest in byte order when several do, into found (as
// long as part); false when none matches.
bool matching_entry(const char* folder, const char* part, char* found) {
    DIR* dir = opendir(folder[0] ? folder : ".");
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

}  // namespace

bool host_find_path(const char* folder, const char* name, char* out, size_t out_size) {
    if (out_size == 0) return false;
    const char* start = folder[0] ? folder : name[0] == '/' ? "/" : "";
    size_t len = std::strlen(start);
    if (len >= out_size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, start, len + 1);
    bool missing = false;  // nothing matched a component: nothing below it exists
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
        if (!missing && !exists(out)) {
            // No entry is longer than a file name can be.
            char part[256], found[256];
            missing = n >= sizeof part;
            if (!missing) {
                std::memcpy(part, at, n + 1);
                const char kept = out[len];
                out[len] = '\0';  // the folder alone
                missing = !matching_entry(out, part, found);
                out[len] = kept;
                if (!missing) std::memcpy(at, found, n);
            }
        }
        len += slash + n;
        p += n;
    }
    return !missing && exists(out);
}
