#include "runtime/audio/arranged.h"

#include <SDL.h>
#include <strings.h>

#include <atomic>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audio.h"
#include "runtime/host/find_path.h"
#include "runtime/host/host_file.h"

#define STB_VORBIS_HEADER_ONLY
#include <soxr.h>
#include <stb/stb_vorbis.h>

namespace {

constexpr int TRACK_NONE = 0, TRACK_OGG = 1, TRACK_PCM = 2;
constexpr int OGG_BUFFER_FRAMES = 1024;

int enabled = 0;
char folders[ARRANGED_FOLDERS_MAX][512];
int folder_count = 0;
SDL_mutex* music_mutex = nullptr;
std::atomic<int> track_kind{TRACK_NONE};

// The open track is a stream of stereo frames at its own rate, looping
// for as long as it is open: an Ogg stream decoded through a small buffer,
// or a WAV file's samples converted whole to interleaved stereo when it
// opens.
uint32_t track_rate = 0;
stb_vorbis* vorbis = nullptr;
int16_t ogg_buffer[OGG_BUFFER_FRAMES * 2];
int16_t* pcm = nullptr;
uint32_t pcm_frames = 0, pcm_pos = 0;

// At another output rate the stream goes through a band-limited resampler
// (libsoxr, the resampler of SoX, at its high quality). It pulls the
// looping stream as it needs it, so the seam of the loop is resampled like
// any other stretch of the track and the loop keeps its exact length.
soxr_t resampler = nullptr;
int resampler_rate = 0;  // its output rate

// The named tracks serve the game's own song numbers: 0 Warning, 1 Boss,
// 2 Warp (the stage clear), 3 Game Over, 4 Title, 5..10 the six stages,
// 11 Top Member, 12..16 and 19 the opening, 17 and 18 the ending. Warning
// and Top Member have no name; every song also has its numbered names.
const char* track_name(int song) {
    static const char* const stages[] = {"stage1", "stage2", "stage3", "stage4", "stage5", "stage6"};
    switch (song) {
    case 1: return "boss";
    case 2: return "stage_clear";
    case 3: return "gameover";
    case 4: return "title";
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return stages[song - 5];
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 19: return "intro";
    case 17:
    case 18: return "ending";
    default: return nullptr;
    }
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

bool ends_with_ci(const char* s, const char* ext) {
    size_t n = std::strlen(s);
    return n > 4 && strcasecmp(s + n - 4, ext) == 0;
}

void ensure_mutex() {
    if (!music_mutex) music_mutex = SDL_CreateMutex();
}

void lock() {
    if (music_mutex) SDL_LockMutex(music_mutex);
}
void unlock() {
    if (music_mutex) SDL_UnlockMutex(music_mutex);
}

void close_locked() {
    lock();
    arranged_close();
    unlock();
}

// The decoder of a track, reading it through a stream that only a regular
// file opens (as the decoder would open it itself, but never waiting on a
// FIFO); nullptr when it does not open or decode.
stb_vorbis* vorbis_open(const char* path) {
    FILE* f = host_file_read(path);
    int error = 0;
    return f ? stb_vorbis_open_file(f, 1, &error, nullptr) : nullptr;  // the decoder closes f
}

// The system's stb_vorbis crashes on some damaged streams (it writes
// through the null pointer of a refused allocation, or frees a pointer it
// never allocated) instead of reporting them, and decodes others at a
// crawl. Before a track is opened here, a child process opens it and
// decodes its first OGG_PROBE_FRAMES within OGG_PROBE_SECONDS (a track
// plays 30 s in well under a second); a track that does not come through
// that whole is not played (FM plays instead). Where there is no fork the
// probe is skipped.
constexpr int OGG_PROBE_FRAMES = 30 * 44100;
// The sample rates a track may have: a damaged header can claim any rate,
// and resampled from gigahertz every output frame would take millions of
// decoded ones.
constexpr uint32_t TRACK_RATE_MIN = 1000, TRACK_RATE_MAX = 192000;
constexpr unsigned OGG_PROBE_SECONDS = 5;

#ifndef _WIN32
// Present only under a sanitizer, which calls it when it ends a process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
#endif

bool probe_child_kept = false;

#ifndef _WIN32
// Opens the track and decodes its first OGG_PROBE_FRAMES; what every
// probe child does.
bool decodes_through(const char* path) {
    stb_vorbis* v = vorbis_open(path);
    if (!v) return false;
    short buffer[2 * 1024];
    for (int frames = 0; frames < OGG_PROBE_FRAMES;) {
        const int n = stb_vorbis_get_samples_short_interleaved(v, 2, buffer, 2 * 1024);
        if (n <= 0) break;
        frames += n;
    }
    stb_vorbis_close(v);
    return true;
}

// The child dies of a crash's signal itself: no crash handler of the
// parent (a sanitizer's or a fuzzer's) reports it as the parent's.
void become_probe_child() {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGPIPE}) signal(sig, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
}

// The kept child: one process that probes track after track, told the
// paths over a socket and answering a byte each; a new one is started
// when it has died (the crash or the time limit of a probe) and after
// PROBES_PER_CHILD probes (the decoder leaks on some damaged streams).
constexpr int PROBES_PER_CHILD = 256;
struct {
    pid_t pid = -1;
    int socket = -1;
    int probes = 0;
} kept;

bool io_all(int fd, void* buf, size_t n, bool writing) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t k = writing ? send(fd, p, n, MSG_NOSIGNAL) : read(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

void end_kept_child() {
    if (kept.pid < 0) return;
    close(kept.socket);
    int status = 0;
    while (waitpid(kept.pid, &status, 0) < 0 && errno == EINTR) {
    }
    kept.pid = -1;
    kept.socket = -1;
}

[[noreturn]] void serve_probes(int fd) {
    become_probe_child();
    for (;;) {
        uint32_t length = 0;
        char path[4096];
        if (!io_all(fd, &length, sizeof length, false) || length >= sizeof path || !io_all(fd, path, length, false))
            _exit(0);
        path[length] = '\0';
        alarm(OGG_PROBE_SECONDS);
        char answer = decodes_through(path) ? 1 : 0;
        alarm(0);
        if (!io_all(fd, &answer, 1, true)) _exit(0);
    }
}

bool probe_in_kept_child(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= 4096) return false;
    if (kept.pid >= 0 && kept.probes >= PROBES_PER_CHILD) end_kept_child();
    if (kept.pid < 0) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            close(fds[0]);
            serve_probes(fds[1]);
        }
        close(fds[1]);
        kept.pid = pid;
        kept.socket = fds[0];
        kept.probes = 0;
    }
    ++kept.probes;
    uint32_t n = uint32_t(length);
    char answer = 0;
    if (io_all(kept.socket, &n, sizeof n, true) && io_all(kept.socket, const_cast<char*>(path), length, true) &&
        io_all(kept.socket, &answer, 1, false))
        return answer == 1;
    end_kept_child();  // it died on this track
    return false;
}
#endif

bool ogg_survives_probe(const char* path) {
#ifdef _WIN32
    (void)path;
    return true;
#else
    if (probe_child_kept) return probe_in_kept_child(path);
    const pid_t pid = fork();
    if (pid < 0) return true;
    if (pid == 0) {
        become_probe_child();
        alarm(OGG_PROBE_SECONDS);
        _exit(decodes_through(path) ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

bool open_ogg(const char* path) {
    vorbis = vorbis_open(path);
    if (!vorbis) return false;
    track_rate = stb_vorbis_get_info(vorbis).sample_rate;
    if (track_rate < TRACK_RATE_MIN || track_rate > TRACK_RATE_MAX) {
        stb_vorbis_close(vorbis);
        vorbis = nullptr;
        return false;
    }
    return true;
}

// SDL reads no more than this many chunks of a WAV file (its own limit):
// it has found its format and data chunks by then, or it refuses the file.
constexpr int WAV_CHUNKS_READ = 10000;

// Whether every chunk of a RIFF file that SDL may read fits in the file.
// SDL allocates a chunk's declared size before it reads it, so a damaged
// length would ask for gigabytes; such a file is no track. The walk goes
// no further than SDL's can, so that it costs what the chunks of a real
// file cost whatever follows them: a long run of zero bytes reads as empty
// chunks of 8 bytes each.
bool riff_chunks_fit(const char* path) {
    FILE* f = host_file_read(path);
    if (!f) return false;
    bool ok = false;
    uint8_t h[12];
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        if (size >= 12 && std::fread(h, 1, 12, f) == 12 && std::memcmp(h, "RIFF", 4) == 0) {
            ok = true;
            for (long at = 12, chunks = 0; ok && at + 8 <= size && chunks < WAV_CHUNKS_READ; ++chunks) {
                if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8) break;
                const uint64_t length =
                    uint64_t(h[4]) | uint64_t(h[5]) << 8 | uint64_t(h[6]) << 16 | uint64_t(h[7]) << 24;
                ok = length <= uint64_t(size - at - 8);
                at += 8 + long(length) + long(length & 1);
            }
        }
    }
    std::fclose(f);
    return ok;
}

bool open_wav(const char* path) {
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    FILE* f = host_file_read(path);
    SDL_RWops* rw = f ? SDL_RWFromFP(f, SDL_TRUE) : nullptr;
    if (!rw) {
        if (f) std::fclose(f);
        return false;
    }
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &data, &length)) return false;
    bool ok = false;
    SDL_AudioCVT cvt;
    // A file with a header and no samples gives no buffer: no track.
    // SDL converts the samples to stereo, signed 16 bits, at the file's own
    // rate; the rate is left to the resampler.
    if (data && length > 0 && spec.freq >= int(TRACK_RATE_MIN) && spec.freq <= int(TRACK_RATE_MAX) &&
        SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, 2, spec.freq) >= 0) {
        size_t bytes = size_t(length) * size_t(cvt.len_mult);
        auto* buffer = static_cast<Uint8*>(std::malloc(bytes ? bytes : 1));
        if (buffer) {
            std::memcpy(buffer, data, length);
            cvt.buf = buffer;
            cvt.len = int(length);
            if (SDL_ConvertAudio(&cvt) == 0 && cvt.len_cvt >= 4) {
                pcm = reinterpret_cast<int16_t*>(buffer);
                pcm_frames = uint32_t(cvt.len_cvt / 4);
                pcm_pos = 0;
                track_rate = uint32_t(spec.freq);
                ok = true;
            } else {
                std::free(buffer);
            }
        }
    }
    SDL_FreeWAV(data);
    return ok;
}

// The next frames of the track at its own rate, at most `most`, wrapping
// round to the start at its end; 0 when the track gives nothing even from
// its start.
size_t track_frames(const int16_t** data, size_t most) {
    if (vorbis) {
        const int want = int(std::min<size_t>(most, OGG_BUFFER_FRAMES)) * 2;
        int n = stb_vorbis_get_samples_short_interleaved(vorbis, 2, ogg_buffer, want);
        if (n == 0) {
            stb_vorbis_seek_start(vorbis);
            n = stb_vorbis_get_samples_short_interleaved(vorbis, 2, ogg_buffer, want);
        }
        *data = ogg_buffer;
        return size_t(n);
    }
    if (pcm_frames == 0) return 0;
    if (pcm_pos >= pcm_frames) pcm_pos = 0;
    const size_t n = std::min<size_t>(most, pcm_frames - pcm_pos);
    *data = pcm + 2 * size_t(pcm_pos);
    pcm_pos += uint32_t(n);
    return n;
}

size_t resampler_input(void*, soxr_in_t* data, size_t requested) {
    const int16_t* frames = nullptr;
    const size_t n = track_frames(&frames, requested);
    if (n) *data = frames;
    return n;  // 0 with no data set: the end of the input
}

// A resampler from the track's rate to `rate`, the one there is when it
// fits; false when none can be made.
bool resampler_for(int rate) {
    if (resampler && resampler_rate == rate) return true;
    if (resampler) soxr_delete(resampler);
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // rounded, so that every run sounds the same
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t single_thread = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler = soxr_create(double(track_rate), double(rate), 2, &error, &io, &quality, &single_thread);
    if (error || !resampler || soxr_set_input_fn(resampler, resampler_input, nullptr, OGG_BUFFER_FRAMES) != nullptr) {
        if (resampler) soxr_delete(resampler);
        resampler = nullptr;
        return false;
    }
    resampler_rate = rate;
    return true;
}

// Fills out with the next frames of the track at `rate`; silence after a
// track that gives nothing.
void mix_track(int16_t* out, int frames, int rate) {
    size_t done = 0;
    if (uint32_t(rate) == track_rate) {
        while (done < size_t(frames)) {
            const int16_t* data = nullptr;
            const size_t n = track_frames(&data, size_t(frames) - done);
            if (n == 0) break;
            std::memcpy(out + 2 * done, data, n * 4);
            done += n;
        }
    } else if (resampler_for(rate)) {
        done = soxr_output(resampler, out, size_t(frames));
    }
    std::memset(out + 2 * done, 0, (size_t(frames) - done) * 4);
}

}  // namespace

void arranged_set_folders(const char* const* list, int count) {
    ensure_mutex();
    folder_count = std::clamp(count, 0, ARRANGED_FOLDERS_MAX);
    for (int i = 0; i < folder_count; ++i) std::snprintf(folders[i], sizeof folders[i], "%s", list[i] ? list[i] : "");
}

void arranged_enable(int on) {
    enabled = on;
    if (!on) close_locked();
}

int arranged_play_song(int song) {
    if (!enabled) return 0;
    char path[1024];
    if (arranged_find_track(song, path, sizeof path)) return arranged_open(path);
    close_locked();
    return 0;
}

void arranged_stop() { close_locked(); }

void arranged_shutdown() {
    close_locked();
    if (music_mutex) {
        SDL_DestroyMutex(music_mutex);
        music_mutex = nullptr;
    }
}

bool arranged_active() { return track_kind.load(std::memory_order_relaxed) != TRACK_NONE; }

void arranged_mix(int16_t* out, int frames, int rate) {
    if (!music_mutex || track_kind.load(std::memory_order_relaxed) == TRACK_NONE) {
        std::memset(out, 0, size_t(frames) * 4);
        return;
    }
    lock();
    if (track_kind.load(std::memory_order_relaxed) != TRACK_NONE)
        mix_track(out, frames, rate);
    else
        std::memset(out, 0, size_t(frames) * 4);
    unlock();
}

int arranged_find_track(int song, char* out_path, size_t path_size) {
    const char* base = song >= 0 ? track_name(song) : nullptr;
    static const char* const numbered[] = {"track_%02d", "track%02d", "track_%d", "track%d", "%02d", "%d"};
    for (int f = 0; f < folder_count; ++f) {
        const char* folder = folders[f];
        char name[64];
        if (base) {
            for (const char* ext : {".ogg", ".wav"}) {
                std::snprintf(name, sizeof name, "%s%s", base, ext);
                if (find_in(folder, name, out_path, path_size)) return 1;
            }
        }
        if (song < 0) continue;
        for (const char* ext : {".ogg", ".wav"}) {
            for (const char* pattern : numbered) {
                int n = std::snprintf(name, sizeof name, pattern, song);
                std::snprintf(name + n, sizeof name - size_t(n), "%s", ext);
                if (find_in(folder, name, out_path, path_size)) return 1;
            }
        }
    }
    return 0;
}

int arranged_open(const char* path) {
    if (!enabled) return 0;
    ensure_mutex();
    char real[1024];
    bool found = find_file(path, real, sizeof real);
    for (int f = 0; !found && f < folder_count; ++f) {
        char name[600];
        for (const char* ext : {".ogg", ".wav"}) {
            std::snprintf(name, sizeof name, "%s%s", path, ext);
            if ((found = find_in(folders[f], name, real, sizeof real))) break;
        }
    }
    if (!found) {
        close_locked();
        return 0;
    }
    // The checks run before the lock: the probe can take a while, and the
    // audio thread goes on mixing the current track meanwhile.
    const bool ogg = ends_with_ci(real, ".ogg"), wav = !ogg && ends_with_ci(real, ".wav");
    const bool sound = ogg ? ogg_survives_probe(real) : wav && riff_chunks_fit(real);
    lock();
    arranged_close();
    int kind = TRACK_NONE;
    if (sound && ogg) {
        if (open_ogg(real)) kind = TRACK_OGG;
    } else if (sound && wav) {
        if (open_wav(real)) kind = TRACK_PCM;
    }
    // The resampler is made here, not on the audio thread; a track that
    // cannot have one is no track.
    if (kind != TRACK_NONE && track_rate != uint32_t(audio_rate()) && !resampler_for(audio_rate())) {
        arranged_close();
        kind = TRACK_NONE;
    }
    track_kind.store(kind, std::memory_order_relaxed);
    unlock();
    return kind != TRACK_NONE;
}

void arranged_close() {
    track_kind.store(TRACK_NONE, std::memory_order_relaxed);
    if (vorbis) {
        stb_vorbis_close(vorbis);
        vorbis = nullptr;
    }
    std::free(pcm);
    pcm = nullptr;
    pcm_frames = pcm_pos = 0;
    if (resampler) {
        soxr_delete(resampler);
        resampler = nullptr;
    }
}

int arranged_dir_has_tracks(const char* dir) {
    static const char* const probes[] = {"title.ogg",   "title.wav",   "stage1.ogg",   "stage1.wav",
                                         "intro.ogg",   "intro.wav",   "track_01.ogg", "track_01.wav",
                                         "track01.ogg", "track01.wav", "01.ogg",       "01.wav"};
    const char* folder = dir && dir[0] ? dir : folder_count ? folders[0] : "";
    char real[1024];
    for (const char* name : probes)
        if (find_in(folder, name, real, sizeof real)) return 1;
    return 0;
}

void arranged_probe_child_kept(bool on) {
    probe_child_kept = on;
#ifndef _WIN32
    if (!on) end_kept_child();
#endif
}

void arranged_reset() {
    close_locked();
    enabled = 0;
    folder_count = 0;
}
