// The arranged music's player: the open track decoded (Ogg) or converted
// whole (WAV), resampled to the output rate when it has another, and
// looped for the mixer.
#include "runtime/audio/arranged.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/arranged_find.h"
#include "runtime/audio/arranged_probe.h"
#include "runtime/audio/audio.h"
#include "runtime/host/host_file.h"

#define STB_VORBIS_HEADER_ONLY
#include <soxr.h>
#include <stb/stb_vorbis.h>

namespace {

constexpr int TRACK_NONE = 0, TRACK_OGG = 1, TRACK_PCM = 2;
constexpr int OGG_BUFFER_FRAMES = 1024;

int enabled = 0;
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

// The sample rates a track may have: a damaged header can claim any rate,
// and resampled from gigahertz every output frame would take millions of
// decoded ones.
constexpr uint32_t TRACK_RATE_MIN = 1000, TRACK_RATE_MAX = 192000;

bool open_ogg(const char* path) {
    vorbis = arranged_vorbis_open(path);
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
    arranged_folders_set(list, count);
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

int arranged_open(const char* path) {
    if (!enabled) return 0;
    ensure_mutex();
    char real[1024];
    if (!arranged_locate(path, real, sizeof real)) {
        close_locked();
        return 0;
    }
    // The checks run before the lock: the probe can take a while, and the
    // audio thread goes on mixing the current track meanwhile.
    const bool ogg = ends_with_ci(real, ".ogg"), wav = !ogg && ends_with_ci(real, ".wav");
    const bool sound = ogg ? arranged_ogg_survives_probe(real) : wav && riff_chunks_fit(real);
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

void arranged_reset() {
    close_locked();
    enabled = 0;
    arranged_folders_set(nullptr, 0);
}
