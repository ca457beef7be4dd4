// The sound of the emulated PC: OPL3 FM music (or an arranged track in its
// place), Sound Blaster voice clips and the PC-speaker square wave, mixed
// into signed 16-bit stereo frames. In a windowed run the mixer runs on
// SDL's audio thread; headless runs call audio_mix from the host poll.
#pragma once
#include <atomic>
#include <cstdint>

// Run counters, printed under "--verbose".
struct AudioStats {
    uint32_t opl_writes;    // OPL register writes queued
    uint32_t opl_dropped;   // OPL writes dropped because the ring was full
    uint32_t voice_clips;   // voice clips handed over
    uint32_t voice_frames;  // voice frames mixed
};

// The counters as the two threads update them.
struct AudioStatCounters {
    std::atomic<uint32_t> opl_writes{0}, opl_dropped{0}, voice_clips{0}, voice_frames{0};
};
extern AudioStatCounters audio_stats;

// An 8-bit unsigned PCM clip; the samples belong to the clip.
struct VoiceClip {
    uint8_t* samples;
    uint32_t size;
    uint32_t rate;
};

// Sets the output rate (44,100 when rate <= 0), resets the OPL3 chip, the
// ring and the counters. Without open_device the host poll drives the
// mixer; otherwise the default playback device is opened (-1 when there is
// none) and the rate it grants is used.
int audio_init(int rate, bool open_device);
void audio_close();
int audio_rate();
// Whether something drives the mixer (audio_init started it, with its
// device or for the host poll); while nothing does, a clip handed over is
// dropped at once.
bool audio_driven();

// Volumes 0..100 (clamped); music scales the FM output and the arranged
// track, sfx the speaker, voice the clips, master everything.
void audio_set_master_volume(int v);
void audio_set_music_volume(int v);
void audio_set_sfx_volume(int v);
void audio_set_voice_volume(int v);

AudioStats audio_get_stats();

// The PC-speaker state as the mixer reads it: the port layer stores port
// 61h and PIT channel 2's reload here whenever either changes.
void audio_set_speaker(uint8_t port61, uint16_t channel2_reload);

// Hands a copy of the clip to the mixer, replacing a clip that is still
// pending (rate 0 plays at 8,000 Hz). While nothing drives the mixer the
// clip is dropped at once so that waits for its end finish.
void voice_play(const uint8_t* samples, uint32_t size, uint32_t rate);
// Drops the pending clip and asks the mixer to drop the current one.
void voice_stop();
// 1 from a voice_play until the mixer has finished or dropped the clip.
int voice_busy();

// Mixes the next frames (stereo, left first) into out.
void audio_mix(int16_t* out, int frames);
// Runs the mixer over the next frames without making their sound: what the
// emulated PC can observe (OPL registers taken from the ring, voice clips
// ending and their status) comes out as from audio_mix. For headless runs
// that nobody listens to.
void audio_advance(int frames);
// SDL's callback: audio_mix over the device buffer.
void audio_callback(void* userdata, uint8_t* stream, int bytes);

// Puts the whole sound state back to its start: device closed, clips
// freed, volumes 100, nothing driving the mixer.
void audio_reset();
