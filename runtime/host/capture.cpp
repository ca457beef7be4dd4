#include "runtime/host/capture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// What is known of each capture path: whether its failure was reported,
// and which captures written there failed (a screenshot, a frame sequence
// in that folder), so that they write nothing more. Plain C allocations:
// the host poll writes screenshots, and a non-local exit may cross it.
enum : unsigned { REPORTED = 1, SHOT_FAILED = 2, FRAMES_FAILED = 4 };
struct PathMarks {
    char* path;
    unsigned marks;
};
PathMarks* marked = nullptr;
size_t marked_count = 0, marked_room = 0;
bool any_failed = false;

PathMarks* find_marks(const char* path) {
    for (size_t i = 0; i < marked_count; ++i)
        if (std::strcmp(marked[i].path, path) == 0) return &marked[i];
    return nullptr;
}

unsigned marks_of(const char* path) {
    const PathMarks* m = find_marks(path);
    return m ? m->marks : 0;
}

// Adds `marks` to the path's; a path that finds no memory stays unmarked.
void mark(const char* path, unsigned marks) {
    if (PathMarks* m = find_marks(path)) {
        m->marks |= marks;
        return;
    }
    if (marked_count == marked_room) {
        const size_t room = marked_room ? 2 * marked_room : 16;
        auto* grown = static_cast<PathMarks*>(std::realloc(marked, room * sizeof *marked));
        if (!grown) return;
        marked = grown;
        marked_room = room;
    }
    const size_t n = std::strlen(path) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy) return;
    std::memcpy(copy, path, n);
    marked[marked_count++] = {copy, marks};
}

// ---- writing a capture ---------------------------------------------------------
// A capture file is written through its descriptor from a buffer of its
// own, never through the C library's, so that a write that a signal
// interrupts (the quit's SIGINT while a pipe's reader is slow) goes on
// and a capture fails only when its reader went away or the system
// refused the bytes. Two guards see to it, and this is the one place that
// says which holds. The quit's handlers are installed with SA_RESTART
// (quit_signals_install), so the system itself resumes a write that one
// of them interrupts before it wrote anything: that is what holds for the
// program's own signals. A write interrupted after it wrote part of the
// bytes returns the part, which write_whole continues; and its EINTR loop
// stays for a handler that another library may install without
// SA_RESTART, where the system would fail the write instead. A buffer
// holds 4,096 bytes, as the C library's did: a run killed outright leaves
// as much of its captures behind as before.
constexpr size_t OUT_BYTES = 4096;
struct CaptureOut {
    FILE* file;  // as host_file_write opened it
    const char* path;
    int error;  // why the capture was given up (an errno value), 0 while it goes on
    size_t used;
    uint8_t bytes[OUT_BYTES];
};
CaptureOut wav_out{}, trace_out{}, ppm_out{};
bool wav_stream = false;  // written once from the start, never sought back

int descriptor(FILE* file) {
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

// n bytes written whole to the descriptor; false, with the reason in
// errno, when a write failed.
bool write_whole(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
#ifdef _WIN32
        const int k = _write(fd, p, unsigned(std::min<size_t>(n, size_t(1) << 30)));
#else
        const ssize_t k = write(fd, p, n);
#endif
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool out_open(CaptureOut* out, const char* path, const char* mode) {
    out->file = host_file_write(path, mode);
    out->path = path;
    out->error = 0;
    out->used = 0;
    return out->file != nullptr;
}

bool out_flush(CaptureOut* out) {
    const size_t n = out->used;
    out->used = 0;
    return write_whole(descriptor(out->file), out->bytes, n);
}

bool out_put(CaptureOut* out, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (out->used == OUT_BYTES && !out_flush(out)) return false;
        const size_t k = std::min(n, OUT_BYTES - out->used);
        std::memcpy(out->bytes + out->used, p, k);
        out->used += k;
        p += k;
        n -= k;
    }
    return true;
}

// Closes the file after what is still buffered; false, with the reason in
// errno, when a write or the close failed.
bool out_close(CaptureOut* out) {
    bool ok = out_flush(out);
    int error = ok ? 0 : errno;
    if (std::fclose(out->file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    out->file = nullptr;
    errno = error;
    return ok;
}

// Closes the file without what is still buffered, keeping errno.
void out_drop(CaptureOut* out) {
    const int error = errno;
    out->used = 0;
    std::fclose(out->file);
    out->file = nullptr;
    errno = error;
}

// Ends a streaming capture (the WAV, the call trace) after a write that
// failed, with the reason in errno: reported at once, closed, and not
// written to again (a reader that went away stays away; a full disk would
// fail every write).
void give_up(CaptureOut* out) {
    out->error = errno_or_eio();
    capture_failed(out->path);
    out_drop(out);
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

// The 44-byte header of `frames` frames (the stream's "unknown length"
// when frames is WAV_STREAM_FRAMES). The size fields are 32-bit: a capture
// longer than they can describe (about 6.7 hours at 44.1 kHz) is marked
// with the largest sizes that still fit, rather than with sizes that
// wrapped around.
constexpr uint64_t WAV_STREAM_FRAMES = ~uint64_t(0);
void wav_header(uint8_t h[WAV_HEADER_BYTES], uint64_t frames, uint32_t rate) {
    constexpr uint64_t MAX_DATA = (0xFFFFFFFFull - 36) & ~3ull;
    const uint32_t data =
        frames == WAV_STREAM_FRAMES ? WAV_STREAM_DATA_BYTES : uint32_t(std::min(frames * 4, MAX_DATA));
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

// The header written again at the start of the file, once all else is out.
bool wav_rewrite_header(uint64_t frames, uint32_t rate) {
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, frames, rate);
    if (!out_flush(&wav_out)) return false;
    const int fd = descriptor(wav_out.file);
#ifdef _WIN32
    const bool at_start = _lseeki64(fd, 0, SEEK_SET) == 0;
#else
    const bool at_start = lseek(fd, 0, SEEK_SET) == 0;
#endif
    return at_start && write_whole(fd, h, sizeof h);
}

}  // namespace

int ppm_save(const char* path, const uint32_t* argb, int width, int height) {
    if (!out_open(&ppm_out, path, "wb")) return -1;
    char head[64];
    const int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, height);
    bool ok = out_put(&ppm_out, head, size_t(n));
    uint8_t row[3 * 1024];
    for (int y = 0; ok && y < height; ++y) {
        const uint32_t* src = argb + size_t(y) * size_t(width);
        for (int x0 = 0; ok && x0 < width; x0 += 1024) {
            const int k = width - x0 < 1024 ? width - x0 : 1024;
            for (int x = 0; x < k; ++x) {
                row[3 * x] = uint8_t(src[x0 + x] >> 16);
                row[3 * x + 1] = uint8_t(src[x0 + x] >> 8);
                row[3 * x + 2] = uint8_t(src[x0 + x]);
            }
            ok = out_put(&ppm_out, row, 3 * size_t(k));
        }
    }
    if (!ok) {
        out_drop(&ppm_out);
        return -1;
    }
    return out_close(&ppm_out) ? 0 : -1;
}

bool capture_shot(const char* path, const uint32_t* argb, int width, int height) {
    if (marks_of(path) & SHOT_FAILED) return false;
    if (ppm_save(path, argb, width, height) == 0) return true;
    mark(path, SHOT_FAILED);
    capture_failed(path);
    return false;
}

bool capture_frame(const char* dir, unsigned long long index, const uint32_t* argb, int width, int height) {
    if (marks_of(dir) & FRAMES_FAILED) return false;
    // Room for the longest path a system takes.
    char path[4096 + 32];
    const int n = std::snprintf(path, sizeof path, "%s/frame_%06llu.ppm", dir, index);
    errno = ENAMETOOLONG;
    if (n >= 0 && size_t(n) < sizeof path && ppm_save(path, argb, width, height) == 0) return true;
    mark(dir, FRAMES_FAILED);
    capture_failed(dir);
    return false;
}

void wav_open(const char* path, uint32_t rate) {
    if (!out_open(&wav_out, path, "wb")) {
        capture_failed(path);
        return;
    }
    wav_stream = !seekable(wav_out.file);
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, wav_stream ? WAV_STREAM_FRAMES : 0, rate);
    // The header is in the file from the start.
    if (!out_put(&wav_out, h, sizeof h) || !out_flush(&wav_out)) give_up(&wav_out);
}

void wav_append(const int16_t* samples, uint32_t frames) {
    if (!wav_out.file) return;
    uint8_t bytes[4096];
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min<uint32_t>(frames - done, sizeof bytes / 4);
        for (uint32_t i = 0; i < 2 * n; ++i) put_le(bytes + 2 * i, uint16_t(samples[2 * done + i]), 2);
        if (!out_put(&wav_out, bytes, 4 * size_t(n))) {
            give_up(&wav_out);
            return;
        }
        done += n;
    }
}

void wav_close(uint64_t frames, uint32_t rate) {
    if (!wav_out.file) return;
    if (!wav_stream && !wav_rewrite_header(frames, rate)) {
        give_up(&wav_out);
        return;
    }
    if (!out_close(&wav_out)) capture_failed(wav_out.path);
}

bool trace_file_open(const char* path) { return out_open(&trace_out, path, "w"); }

bool trace_file_write(const void* bytes, size_t n) {
    if (!trace_out.file) return false;
    if (out_put(&trace_out, bytes, n)) return true;
    give_up(&trace_out);
    return false;
}

void trace_file_flush() {
    if (trace_out.file && !out_flush(&trace_out)) give_up(&trace_out);
}

bool trace_file_close() {
    int error = trace_out.error;
    if (trace_out.file && !out_close(&trace_out) && !error) error = errno_or_eio();
    trace_out.error = 0;
    if (error) errno = error;
    return error == 0;
}

void capture_failed(const char* path) { capture_failed_because(path, std::strerror(errno_or_eio())); }

void capture_failed_because(const char* path, const char* reason) {
    any_failed = true;
    if (marks_of(path) & REPORTED) return;
    mark(path, REPORTED);
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path, reason);
}

bool capture_any_failed() { return any_failed; }

void capture_reset() {
    for (size_t i = 0; i < marked_count; ++i) std::free(marked[i].path);
    std::free(marked);
    marked = nullptr;
    marked_count = marked_room = 0;
    any_failed = false;
}
