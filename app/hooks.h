// Host features added around the DOS game through the far-call hook:
// arranged music following the game's songs, richer sound cues, the
// infinite-shield option and the hidden key sequence that turns it on.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"

constexpr uint32_t JINGLE_SAMPLES = 9480;
constexpr uint32_t JINGLE_RATE = 22050;

// 1 while the logo or the title menu runs (and before the first game
// frame): arms the key sequence and suspends the shield refill.
extern int title_screen_active;
extern int infinite_shields;

// Installs call_intercept as the far-call hook, resets the key sequence
// and makes the jingle.
void install_hooks();
void set_infinite_shields(int on);
// 1 when the hook has handled the call itself (the routine does not run).
int call_intercept(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off);
// Step 1 of every host poll: keeps the shield full while the option is on.
void shield_refill();
// Every key press (SDL scancode), mapped or not.
void key_sequence(int scancode);
// The game's frame gate for the host's keys: its frame latch, which the
// timer opens (0) every frame and the game's loops shut (1) as they begin
// a frame; -1 before the game is loaded. And whether a poll at an image
// address comes from one of the game's frame waits (game/frame_waits.h).
int frame_gate();
bool frame_wait(uint32_t image_addr);
// The four-note jingle of the accepted key sequence; made once.
void synth_jingle();
const uint8_t* jingle_samples();

// True once the game's start-up has loaded the high-score table (the
// opening has not begun): from then on its quit routine can end it and
// save the table.
bool game_past_start_up();
// Runs the game's quit routine (which does not return), as the logo
// screen's quit prompt does on Y.
void game_quit_now(CpuState* cpu);

// Back to the start of a run: option off, title active, no hook.
void hooks_reset();
