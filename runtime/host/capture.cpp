#include "runtime/host/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/host/host_file.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The paths already reported (plain arrays: the host poll writes
// screenshots, and a non-local exit may cross it).
constexpr int REPORTED_MAX = 64;
constexpr size_t PATH_CHARS = 512;
char reported[REPORTED_MAX][PATH_CHARS];
int reported_count = 0;
bool any_failed = false;

FILE* wav_file = nullptr;
const char* wav_path = nullptr;
bool wav_stream = false;  // written once from the start, never sought back

bool already_reported(const char* path) {
    for (int i = 0; i < reported_count; ++i)
        if (std::strncmp(reported[i], path, PATH_CHARS - 1) == 0) return true;
    return false;
}

void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Whether the file can go back to its start: a regular file or a disk
// device, not a pipe, a FIFO, a terminal or a socket.
bool seekable(FILE* file) {
#ifdef _WIN32
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) == FILE_TYPE_DISK;
#else
    return lseek(fileno(file), 0, SEEK_CUR) >= 0;
#endif
}

void wav_header(uint8_t h[WAV_HEADER_BYTES], uint32_t data, uint32_t rate) {
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);
    put_le(h + 22, 2, 2);
    put_le(h + 24, rate, 4);
    put_le(h + 28, rate * 4, 4);
    put_le(h + 32, 4, 2);
    put_le(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
}

// Ends the capture after a write that failed: reported, closed, and not
// written to again (a reader that went away stays away).
void wav_give_up() {
    capture_failed(wav_path);
    std::fclose(wav_file);
    wav_file = nullptr;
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

void wav_open(const char* path, uint32_t rate) {
    wav_path = path;
    wav_file = host_file_write(path, "wb");
    if (!wav_file) {
        capture_failed(path);
        return;
    }
    wav_stream = !seekable(wav_file);
    if (!wav_stream) {
        wav_write_header(wav_file, 0, rate);
        return;
    }
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, WAV_STREAM_DATA_BYTES, rate);
    if (std::fwrite(h, 1, sizeof h, wav_file) != sizeof h) wav_give_up();
}

void wav_write_header(FILE* file, uint64_t frames, uint32_t rate) {
    // The size fields are 32-bit: a capture longer than they can describe
    // (about 6.7 hours at 44.1 kHz) is marked with the largest sizes that
    // still fit, rather than with sizes that wrapped around.
    constexpr uint64_t MAX_DATA = (0xFFFFFFFFull - 36) & ~3ull;
    const uint32_t data = uint32_t(std::min(frames * 4, MAX_DATA));
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, data, rate);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file);
    std::fseek(file, 0, SEEK_END);
}

void wav_append(const int16_t* samples, uint32_t frames) {
    if (!wav_file) return;
    uint8_t bytes[4096];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min<uint32_t>(frames - done, sizeof bytes / 4);
        for (uint32_t i = 0; i < 2 * n; ++i) put_le(bytes + 2 * i, uint16_t(samples[2 * done + i]), 2);
        if (std::fwrite(bytes, 4, n, wav_file) != n) {
            wav_give_up();
            return;
        }
        done += n;
    }
}

void wav_close(uint64_t frames, uint32_t rate) {
    if (!wav_file) return;
    if (!wav_stream) wav_write_header(wav_file, frames, rate);
    const bool written = !std::ferror(wav_file);
    if (std::fclose(wav_file) != 0 || !written) capture_failed(wav_path);
    wav_file = nullptr;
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
