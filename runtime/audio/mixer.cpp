// The mixer: OPL3 FM (or the arranged track), the voice clip and the PC
// speaker, summed frame by frame. The main thread and the audio thread
// share only the OPL ring, the pending clip pointer, the clip counters,
// the stop request, the volumes and the speaker state, all atomic.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/opl.h"

extern "C" {
#include <adplug/nukedopl.h>
}

AudioStatCounters audio_stats;

namespace {

constexpr int DEFAULT_RATE = 44100;
constexpr int CHUNK = 512;
constexpr uint32_t PIT_HZ = 1193182;
constexpr int SPEAKER_LEVEL = 2000;

struct PlayingClip {
    VoiceClip clip;
    uint32_t seq;  // hand-over number, 1 for the first clip of the run
};

int output_rate = DEFAULT_RATE;
opl3_chip chip;
uint8_t release_state = 0;  // the chip's envelope state after a key-off
SDL_AudioDeviceID device = 0;
bool audio_subsystem_up = false;
// True while something calls audio_mix: the device's callback or, in a
// headless run, the host poll.
std::atomic<bool> mixer_driven{false};

std::atomic<int> master_volume{100}, music_volume{100}, sfx_volume{100}, voice_volume{100};
std::atomic<uint8_t> speaker_port61{0};
std::atomic<uint16_t> speaker_reload{0};

// A clip is busy from its hand-over until the mixer has finished or
// dropped it with nothing pending. Hand-overs are numbered; the mixer
// publishes the number up to which everything is done, so "busy" is a
// comparison and a clip handed over while the previous one ends can never
// be reported idle.
std::atomic<PlayingClip*> voice_pending{nullptr};
std::atomic<uint32_t> voice_handed{0};
std::atomic<uint32_t> voice_done{0};
// Nonzero asks the mixer to drop its clip: the hand-over number at the
// time of the request, plus one.
std::atomic<uint32_t> voice_stop_request{0};

// Audio thread only.
PlayingClip* voice_current = nullptr;
uint64_t voice_pos = 0;  // 32.32: sample index in the high half
int32_t speaker_phase = 0;
int16_t arranged_buffer[CHUNK * 2];

void free_clip(PlayingClip* c) {
    if (!c) return;
    std::free(c->clip.samples);
    std::free(c);
}

void mark_done(uint32_t seq) {
    uint32_t done = voice_done.load(std::memory_order_relaxed);
    if (int32_t(seq - done) > 0) voice_done.store(seq, std::memory_order_release);
}

// The kit keys an operator off only through its own register paths; this
// puts the envelope into release at once, from the level it has reached.
void force_release(int channel, int op) {
    opl3_slot* slot = chip.channel[channel].slots[op - 1];
    slot->key = 0;
    slot->eg_gen = release_state;
}

void apply_opl_writes() {
    uint32_t tail = opl_ring_tail.load(std::memory_order_relaxed);
    uint32_t head = opl_ring_head.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
        uint32_t e = opl_ring[tail & (OPL_RING_SIZE - 1)];
        uint16_t reg = uint16_t(e >> 8);
        uint8_t value = uint8_t(e);
        OPL3_WriteReg(&chip, reg, value);
        if (reg >= 0x0B0 && reg <= 0x0B8 && !(value & 0x20)) {
            force_release(reg - 0x0B0, 1);
            force_release(reg - 0x0B0, 2);
        } else if (reg == 0x0BD) {
            if (!(value & 0x10)) force_release(6, 1), force_release(6, 2);
            if (!(value & 0x08)) force_release(7, 2);
            if (!(value & 0x04)) force_release(8, 1);
            if (!(value & 0x02)) force_release(8, 2);
            if (!(value & 0x01)) force_release(7, 1);
        }
    }
    opl_ring_tail.store(head, std::memory_order_release);
}

// Scales by a volume 0..100, truncating toward zero.
inline int32_t scale(int32_t v, int volume) { return volume == 100 ? v : v * volume / 100; }

inline int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// The kit keeps its envelope states private; a key-on and key-off on a
// scratch chip shows which value it uses for the release.
uint8_t kit_release_state() {
    static opl3_chip scratch;
    OPL3_Reset(&scratch, DEFAULT_RATE);
    OPL3_WriteReg(&scratch, 0x0B0, 0x20);
    OPL3_WriteReg(&scratch, 0x0B0, 0x00);
    return scratch.channel[0].slots[0]->eg_gen;
}

void reset_chip() {
    OPL3_Reset(&chip, uint32_t(output_rate));
    static const uint8_t release = kit_release_state();
    release_state = release;
}

int clamp_volume(int v) { return std::clamp(v, 0, 100); }

}  // namespace

int audio_init(int rate, bool open_device) {
    audio_close();
    output_rate = rate > 0 ? rate : DEFAULT_RATE;
    reset_chip();
    opl_ring_reset();
    audio_stats.opl_writes = 0;
    audio_stats.opl_dropped = 0;
    audio_stats.voice_clips = 0;
    audio_stats.voice_frames = 0;
    speaker_phase = 0;
    if (!open_device) {
        mixer_driven = true;
        return 0;
    }
    mixer_driven = false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
    audio_subsystem_up = true;
    SDL_AudioSpec want{}, have{};
    want.freq = output_rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = CHUNK;
    want.callback = audio_callback;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return -1;
    if (have.freq != output_rate) {
        output_rate = have.freq;
        reset_chip();
    }
    mixer_driven = true;
    SDL_PauseAudioDevice(device, 0);
    return 0;
}

void audio_close() {
    if (device) {
        SDL_CloseAudioDevice(device);
        device = 0;
        mixer_driven = false;
    }
    if (audio_subsystem_up) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_subsystem_up = false;
    }
}

int audio_rate() { return output_rate; }

bool audio_driven() { return mixer_driven; }

void audio_set_master_volume(int v) { master_volume = clamp_volume(v); }
void audio_set_music_volume(int v) { music_volume = clamp_volume(v); }
void audio_set_sfx_volume(int v) { sfx_volume = clamp_volume(v); }
void audio_set_voice_volume(int v) { voice_volume = clamp_volume(v); }

AudioStats audio_get_stats() {
    return AudioStats{audio_stats.opl_writes.load(), audio_stats.opl_dropped.load(), audio_stats.voice_clips.load(),
                      audio_stats.voice_frames.load()};
}

void audio_set_speaker(uint8_t port61, uint16_t channel2_reload) {
    speaker_port61.store(port61, std::memory_order_relaxed);
    speaker_reload.store(channel2_reload, std::memory_order_relaxed);
}

void voice_play(const uint8_t* samples, uint32_t size, uint32_t rate) {
    auto* c = static_cast<PlayingClip*>(std::malloc(sizeof(PlayingClip)));
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!c || !copy) {
        std::free(c);
        std::free(copy);
        return;
    }
    if (size) std::memcpy(copy, samples, size);
    uint32_t seq = voice_handed.load(std::memory_order_relaxed) + 1;
    *c = PlayingClip{VoiceClip{copy, size, rate ? rate : 8000}, seq};
    audio_stats.voice_clips.fetch_add(1, std::memory_order_relaxed);
    voice_handed.store(seq, std::memory_order_release);
    if (!mixer_driven) {
        // Nobody would ever play it: drop it now so that the clip's end is
        // seen at once.
        free_clip(c);
        free_clip(voice_pending.exchange(nullptr));
        mark_done(seq);
        return;
    }
    free_clip(voice_pending.exchange(c));
}

void voice_stop() {
    free_clip(voice_pending.exchange(nullptr));
    voice_stop_request.store(voice_handed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

int voice_busy() { return voice_handed.load(std::memory_order_acquire) != voice_done.load(std::memory_order_acquire); }

namespace {

// The stop request and the hand-over of a new clip, at the start of a mix.
void take_voice_requests() {
    uint32_t stop = voice_stop_request.exchange(0);
    if (stop) {
        free_clip(voice_current);
        voice_current = nullptr;
        if (!voice_pending.load()) mark_done(stop - 1);
    }
    if (PlayingClip* taken = voice_pending.exchange(nullptr)) {
        free_clip(voice_current);
        voice_current = taken;
        voice_pos = 0;
    }
}

uint64_t voice_step() { return voice_current ? (uint64_t(voice_current->clip.rate) << 32) / uint32_t(output_rate) : 0; }

// The clip's next frame as a signed level (0 when there is none), counted
// in *frames; at its end the clip is freed and, with nothing pending,
// reported done.
inline int32_t voice_next(uint64_t step, uint32_t* frames) {
    if (!voice_current) return 0;
    uint64_t i = voice_pos >> 32;
    if (i < voice_current->clip.size) {
        voice_pos += step;
        ++*frames;
        return (int32_t(voice_current->clip.samples[i]) - 128) * 128;
    }
    uint32_t seq = voice_current->seq;
    free_clip(voice_current);
    voice_current = nullptr;
    if (!voice_pending.load()) mark_done(seq);
    return 0;
}

}  // namespace

void audio_mix(int16_t* out, int frames) {
    apply_opl_writes();
    take_voice_requests();

    const int master = master_volume.load(), music = music_volume.load();
    const int sfx = sfx_volume.load(), voice = voice_volume.load();
    const bool arranged = arranged_active();
    const uint64_t step = voice_step();
    uint32_t voice_frames = 0;

    for (int done = 0; done < frames;) {
        int n = std::min(CHUNK, frames - done);
        if (arranged) arranged_mix(arranged_buffer, n, output_rate);
        for (int k = 0; k < n; ++k) {
            int16_t fm[2];
            OPL3_GenerateResampled(&chip, fm);
            int32_t l = arranged ? arranged_buffer[2 * k] : fm[0];
            int32_t r = arranged ? arranged_buffer[2 * k + 1] : fm[1];
            l = scale(l, music);
            r = scale(r, music);

            int32_t v = scale(voice_next(step, &voice_frames), voice);

            int32_t s = 0;
            uint16_t reload = speaker_reload.load(std::memory_order_relaxed);
            if ((speaker_port61.load(std::memory_order_relaxed) & 3) == 3 && reload >= 2) {
                uint32_t f = PIT_HZ / reload;
                if (f >= 20 && f <= 20000) {
                    s = scale(speaker_phase < 0 ? SPEAKER_LEVEL : -SPEAKER_LEVEL, sfx);
                    speaker_phase =
                        int32_t(uint32_t(speaker_phase) + uint32_t((uint64_t(f) << 32) / uint32_t(output_rate)));
                }
            } else {
                speaker_phase = 0;
            }

            l = scale(v + s + l, master);
            r = scale(v + s + r, master);
            out[2 * (done + k)] = clamp16(l);
            out[2 * (done + k) + 1] = clamp16(r);
        }
        done += n;
    }
    if (voice_frames) audio_stats.voice_frames.fetch_add(voice_frames, std::memory_order_relaxed);
}

void audio_advance(int frames) {
    apply_opl_writes();
    take_voice_requests();
    const uint64_t step = voice_step();
    uint32_t voice_frames = 0;
    for (int k = 0; k < frames && voice_current; ++k) voice_next(step, &voice_frames);
    if (voice_frames) audio_stats.voice_frames.fetch_add(voice_frames, std::memory_order_relaxed);
}

void audio_callback(void*, uint8_t* stream, int bytes) { audio_mix(reinterpret_cast<int16_t*>(stream), bytes / 4); }

void audio_reset() {
    audio_close();
    free_clip(voice_pending.exchange(nullptr));
    free_clip(voice_current);
    voice_current = nullptr;
    voice_pos = 0;
    voice_handed = 0;
    voice_done = 0;
    voice_stop_request = 0;
    master_volume = music_volume = sfx_volume = voice_volume = 100;
    speaker_port61 = 0;
    speaker_reload = 0;
    audio_init(DEFAULT_RATE, false);
    mixer_driven = false;
}
