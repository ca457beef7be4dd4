#include "app/hooks.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/frame_waits.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/opl.h"
#include "runtime/calls/calls.h"
#include "runtime/memory/memory.h"

int title_screen_active = 1;
int infinite_shields = 0;
bool game_started = false;

namespace {

using namespace gd::code_segments;

// Hooked routines (offsets in their modules' segments).
constexpr uint16_t SONG_START = 0x002C;
constexpr uint16_t SONG_STOP = 0x0475;
constexpr uint16_t SONG_START_STOP_RETURN = 0x004E;  // the song start stopping the previous song
constexpr uint16_t SOUND_CUE = 0x1511;
constexpr uint16_t LOGO_SCREEN = 0x0B00;
constexpr uint16_t TITLE_MENU = 0x0E9D;
constexpr uint16_t FRAME_RENDERER = 0x1D38;
constexpr uint16_t SHIP_HIT = 0x0562;
constexpr uint16_t SHIP_DESTROYED = 0x0514;
// The start-up's second step, the timer's set-up: its first step, the
// loading, has read the high-score table by then.
constexpr uint16_t TIMER_START = 0x0008;

// What the cue replacements call, and the return addresses inside the cue
// routine that its own calls push.
constexpr uint16_t FM_NOTE_OFF = 0x04DF;
constexpr uint16_t FM_NOTE_ON = 0x0400;
constexpr uint16_t CUE_RET_NOTE_OFF = 0x155D;
constexpr uint16_t CUE_RET_NOTE_ON = 0x156D;
constexpr uint16_t SPEAKER_TONE = 0x0090;
constexpr uint16_t CUE_RET_SPEAKER_TONE = 0x169E;

// The game's quit routine, run for a quit asked for from outside.
constexpr uint16_t QUIT = 0x0C33;

// The hidden access code: eight presses of direction keys, then fire B and
// fire A. Keypad arrows count like the arrow keys.
enum KeyClass { KC_NONE, KC_UP, KC_DOWN, KC_LEFT, KC_RIGHT, KC_FIRE_A, KC_FIRE_B };
constexpr int CODE_LENGTH = 10;
constexpr KeyClass access_code[CODE_LENGTH] = {KC_UP,    KC_UP,   KC_DOWN,  KC_DOWN,   KC_LEFT,
                                               KC_RIGHT, KC_LEFT, KC_RIGHT, KC_FIRE_B, KC_FIRE_A};
int code_matched = 0;

uint8_t jingle[JINGLE_SAMPLES];
bool jingle_made = false;

bool guest_loaded() { return load_segment != 0; }
uint16_t dgroup() { return uint16_t(load_segment + gd::DGROUP_REL); }
uint16_t far_data() { return uint16_t(load_segment + gd::FAR_DATA_REL); }

void far_return(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

void refill_shield() {
    if (!guest_loaded()) return;
    mem_write8(dgroup(), gd::dg::shield_option, gd::hp::FULL_SHIELD);
    mem_write16(far_data(), gd::fd::player_ship + gd::ship::shield, gd::hp::FULL_SHIELD);
}

// A call made from inside the cue routine, returning to ret_ip there.
void call_from_cue(CpuState* cpu, uint16_t seg, uint16_t off, uint16_t ret_ip) {
    call_far(cpu, nullptr, seg, off, uint16_t(load_segment + MUSIC_SEG), ret_ip);
}

// Note off and note on for one FM voice, as the cue routine makes them.
void fm_note(CpuState* cpu, uint16_t voice, uint16_t note) {
    push16(cpu, voice);
    call_from_cue(cpu, FM_SEG, FM_NOTE_OFF, CUE_RET_NOTE_OFF);
    mem_write16(cpu->SS, cpu->SP, note);
    push16(cpu, voice);
    call_from_cue(cpu, FM_SEG, FM_NOTE_ON, CUE_RET_NOTE_ON);
    cpu->SP = uint16_t(cpu->SP + 4);
}

void explosion_sound(CpuState* cpu, uint8_t device) {
    if (guest_loaded()) mem_write8(dgroup(), gd::dg::speaker_effect_active, 1);
    push16(cpu, 400);
    call_from_cue(cpu, TIMER_SEG, SPEAKER_TONE, CUE_RET_SPEAKER_TONE);
    cpu->SP = uint16_t(cpu->SP + 2);
    if (device != gd::device::ADLIB) return;
    fm_note(cpu, 6, 36);
    fm_note(cpu, 8, 32);
    fm_note(cpu, 9, 60);
    for (uint16_t reg : {0x050, 0x053, 0x052, 0x054, 0x055}) opl_queue_write(reg, 0);
}

// Cue 0 on the AdLib (where the game plays nothing) and cue 1 on every
// device get the host's sounds; 1 when the cue was handled.
int sound_cue(CpuState* cpu) {
    uint16_t cue = mem_read16(cpu->SS, uint16_t(cpu->SP + 4));
    uint8_t device = mem_read8(mem_read16(cpu->DS, gd::dg::music_far_data_seg), gd::fd::music_device);
    bool shot = cue == 0 && device == gd::device::ADLIB;
    if (!shot && cue != 1) return 0;
    uint16_t si = cpu->SI, di = cpu->DI;
    if (shot)
        fm_note(cpu, 8, 60);
    else
        explosion_sound(cpu, device);
    cpu->SI = si;
    cpu->DI = di;
    far_return(cpu);
    return 1;
}

bool returns_to(CpuState* cpu, uint16_t rel_seg, uint16_t off) {
    return mem_read16(cpu->SS, cpu->SP) == off &&
           mem_read16(cpu->SS, uint16_t(cpu->SP + 2)) == uint16_t(load_segment + rel_seg);
}

KeyClass classify(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8: return KC_UP;
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2: return KC_DOWN;
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4: return KC_LEFT;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6: return KC_RIGHT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return KC_FIRE_A;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return KC_FIRE_B;
    default: return KC_NONE;
    }
}

// After matching `matched` presses of the code, a press of class c: the
// longest start of the code that the recent presses still form.
int advance(int matched, KeyClass c) {
    if (c == KC_NONE) return 0;
    if (access_code[matched] == c) return matched + 1;
    for (int k = matched; k > 0; --k) {
        // Does code[0..k) equal code[matched-k+1..matched) followed by c?
        if (access_code[k - 1] != c) continue;
        if (std::equal(access_code, access_code + k - 1, access_code + matched - k + 1)) return k;
    }
    return 0;
}

}  // namespace

void install_hooks() {
    call_intercept_hook = call_intercept;
    code_matched = 0;
    synth_jingle();
}

void set_infinite_shields(int on) { infinite_shields = on; }

int call_intercept(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    if (rel_seg == MUSIC_SEG) {
        if (off == SONG_START) {
            uint16_t seg = mem_read16(cpu->DS, gd::dg::music_dgroup_seg);
            arranged_play_song(mem_read8(seg ? seg : cpu->ES, gd::dg::song_number));
        } else if (off == SONG_STOP) {
            if (!returns_to(cpu, MUSIC_SEG, SONG_START_STOP_RETURN)) arranged_stop();
        } else if (off == SOUND_CUE) {
            return sound_cue(cpu);
        }
    } else if (rel_seg == MAIN_SEG) {
        if (off == LOGO_SCREEN || off == TITLE_MENU) {
            title_screen_active = 1;
        } else if (off == FRAME_RENDERER) {
            title_screen_active = 0;
            if (infinite_shields) refill_shield();
        }
    } else if (rel_seg == TIMER_SEG && off == TIMER_START) {
        game_started = true;
    } else if (rel_seg == SHIP_SEG && infinite_shields && (off == SHIP_HIT || off == SHIP_DESTROYED)) {
        if (guest_loaded()) {
            if (off == SHIP_HIT) mem_write8(far_data(), gd::fd::player_ship + gd::ship::flash, gd::ship::HIT_FLASH);
            mem_write16(far_data(), gd::fd::player_ship + gd::ship::shield, gd::hp::FULL_SHIELD);
        }
        far_return(cpu);
        return 1;
    }
    return 0;
}

void shield_refill() {
    if (!infinite_shields || title_screen_active || !guest_loaded()) return;
    uint16_t shield = mem_read16(far_data(), gd::fd::player_ship + gd::ship::shield);
    if (shield < gd::hp::FULL_SHIELD || shield == gd::hp::EXPLODING)
        mem_write16(far_data(), gd::fd::player_ship + gd::ship::shield, gd::hp::FULL_SHIELD);
}

void key_sequence(int scancode) {
    if (!title_screen_active) return;
    code_matched = advance(code_matched, classify(scancode));
    if (code_matched < CODE_LENGTH) return;
    code_matched = 0;
    infinite_shields = 1;
    if (guest_loaded()) refill_shield();
    synth_jingle();
    voice_play(jingle, JINGLE_SAMPLES, JINGLE_RATE);
    std::fputs(
        "\n==========================================\n"
        "  ACCESS CODE ACCEPTED\n"
        "  INFINITE SHIELD ENABLED\n"
        "  The shield stays full for the rest of this run\n"
        "==========================================\n\n",
        stderr);
}

int frame_gate() {
    if (!guest_loaded()) return -1;
    return mem_read8(far_data(), gd::fd::frame_latch) != 0 ? 1 : 0;
}

bool frame_wait(uint32_t image_addr) { return game::frame_waits::is_frame_wait(image_addr); }

void synth_jingle() {
    if (jingle_made) return;
    static const double freq[4] = {523.25, 659.25, 783.99, 1046.5};
    static const uint32_t length[4] = {1543, 1543, 1543, 4851};
    const double two_pi = 2.0 * M_PI;
    uint32_t at = 0;
    for (int k = 0; k < 4; ++k) {
        double f = freq[k], len = length[k];
        for (uint32_t n = 0; n < length[k]; ++n) {
            double t = n / double(JINGLE_RATE);
            double tone = 0.7 * std::sin(two_pi * f * t) + 0.2 * std::sin(two_pi * 2 * f * t) +
                          0.1 * std::sin(two_pi * 3 * f * t);
            double env = 90.0 * std::min(1.0, n / 110.25) * std::exp(-3.5 * n / len);
            int s = int(tone * env + 128.5);
            jingle[at++] = uint8_t(std::clamp(s, 0, 255));
        }
    }
    jingle_made = true;
}

const uint8_t* jingle_samples() { return jingle; }

bool game_past_start_up() { return game_started; }

void game_quit_now(CpuState* cpu) { call_far(cpu, nullptr, VIDEO_SEG, QUIT, cpu->CS, 0); }

void hooks_reset() {
    game_started = false;
    title_screen_active = 1;
    infinite_shields = 0;
    code_matched = 0;
}
