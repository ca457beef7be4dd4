#include "runtime/host/capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/host/host_file.h"

namespace {

// The paths already reported (plain arrays: the host poll writes
// screenshots, and a non-local exit may cross it).
constexpr int REPORTED_MAX = 64;
constexpr size_t PATH_CHARS = 512;
char reported[REPORTED_MAX][PATH_CHARS];
int reported_count = 0;
bool any_failed = false;

bool already_reported(const char* path) {
    for (int i = 0; i < reported_count; ++i)
        if (std::strncmp(reported[i], path, PATH_CHARS - 1) == 0) return true;
    return false;
}

}  // namespace

int ppm_save(const char* path, const uint32_t* argb, int width, int height) {
    FILE* f = host_file_write(path, "wb");
    if (!f) return -1;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", width, height) > 0;
    uint8_t row[3 * 1024];
    for (int y = 0; ok && y < height; ++y) {
        const uint32_t* src = argb + size_t(y) * size_t(width);
        for (int x0 = 0; ok && x0 < width; x0 += 1024) {
            const int n = width - x0 < 1024 ? width - x0 : 1024;
            for (int x = 0; x < n; ++x) {
                row[3 * x] = uint8_t(src[x0 + x] >> 16);
                row[3 * x + 1] = uint8_t(src[x0 + x] >> 8);
                row[3 * x + 2] = uint8_t(src[x0 + x]);
            }
            ok = std::fwrite(row, 3, size_t(n), f) == size_t(n);
        }
    }
    int saved = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) errno = saved ? saved : EIO;
    return ok ? 0 : -1;
}

bool capture_frame(const char* dir, unsigned long long index, const uint32_t* argb, int width, int height) {
    // Room for the longest path a system takes.
    char path[4096 + 32];
    const int n = std::snprintf(path, sizeof path, "%s/frame_%06llu.ppm", dir, index);
    errno = ENAMETOOLONG;
    if (n >= 0 && size_t(n) < sizeof path && ppm_save(path, argb, width, height) == 0) return true;
    capture_failed(dir);
    return false;
}

void capture_failed(const char* path) {
    const int reason = errno;
    capture_failed_because(path, std::strerror(reason ? reason : EIO));
}

void capture_failed_because(const char* path, const char* reason) {
    any_failed = true;
    if (already_reported(path)) return;
    if (reported_count < REPORTED_MAX) std::snprintf(reported[reported_count++], PATH_CHARS, "%s", path);
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path, reason);
}

bool capture_any_failed() { return any_failed; }

void capture_reset() {
    reported_count = 0;
    any_failed = false;
}
