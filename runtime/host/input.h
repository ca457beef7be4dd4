// Keyboard input: host key events become PC scancodes (set 1) in a small
// queue that the host poll delivers through IRQ1; host-side rapid fire; and
// the scripted key presses and screenshots of "--keys" and "--shots".
#pragma once
#include <cstdint>

// ---- scancode queue ---------------------------------------------------------
constexpr int KEY_QUEUE_SIZE = 64;  // at most 63 bytes wait

// Appends one byte; dropped when the queue is full.
void key_queue_push(uint8_t byte);
bool key_queue_empty();
int key_queue_count();
// Takes the oldest byte (the queue must not be empty).
uint8_t key_queue_pop();

// ---- keys -------------------------------------------------------------------
extern int fire_held;       // 1 while D or left Ctrl is down
extern int autofire_count;  // polls with autofire active, never reset

// The set-1 make code of an SDL scancode and the byte sent before it
// (0 for none); false for keys that send nothing.
bool scancode_make(int sdl_scancode, uint8_t* make, uint8_t* prefix);

// One key going down (pressed = 1) or up. A press sends prefix then make
// code, a release make | 80h then prefix | 80h, each byte dropped on its
// own when it finds the queue full.
void key_event(int sdl_scancode, int pressed);

// One poll's rapid-fire step: while the fire key is held, Ctrl goes up and
// down every four polls.
void autofire_step();

// Drains SDL's event queue: key presses and releases (auto-repeat ignored)
// go to key_event, a quit request to host_exit_hook.
void sdl_event_pump();

// ---- scripts ----------------------------------------------------------------
enum ScriptKind : int32_t { SCRIPT_KEY_PRESS = 0, SCRIPT_SCREENSHOT = 1, SCRIPT_KEY_RELEASE = 2 };

struct ScriptEvent {
    uint64_t time_us;
    int32_t kind;
    int32_t scancode;  // SDL scancode; 0 for a screenshot
    const char* path;  // screenshot file, whole; empty for keys
};

// Longest script time accepted, in seconds.
constexpr double SCRIPT_MAX_SECONDS = 1e9;
// A scripted press is released this long after it went down.
constexpr uint64_t SCRIPT_PRESS_US = 120000;

// Builds the script from host_options' "--keys" and "--shots" texts
// ("T:KEY,..." and "T:PATH,..."; each read whole, however long), sorted
// by time. The paths stay valid until the next script_parse. Items with
// an unknown key or a time that is not a number of seconds from 0 to
// SCRIPT_MAX_SECONDS are reported on stderr and skipped.
void script_parse();

// The whole script, and the next event to play (nullptr when done).
int script_length();
const ScriptEvent* script_event(int index);
const ScriptEvent* script_next();
void script_advance();

// Empties the queue and the script and clears the key state: a fresh
// machine for tests.
void input_reset();
