// Keyboard input: host key events become PC scancodes (set 1) in a small
// queue that the host poll delivers through IRQ1; in a window, a key's
// release held back until the DOS program has run a whole frame since its
// press; host-side rapid fire; and the scripted key presses and screenshots
// of "--keys" and "--shots".
#pragma once
#include <cstdint>

// ---- scancode queue ---------------------------------------------------------
constexpr int KEY_QUEUE_SIZE = 64;  // at most 63 bytes wait

// A full queue drops presses, never the release of a press that went in:
// such a release that finds the queue full is owed, and goes in as soon as
// a byte has gone out, before anything else; until then presses are
// dropped. A key whose press reached the program always comes up again.

// Appends one byte (rapid fire's Ctrl); dropped when the queue is full or
// releases are owed.
void key_queue_push(uint8_t byte);
bool key_queue_empty();
int key_queue_count();
// Whether the oldest byte may go to the program now: there is one, and it
// is not a release that still waits for the program's frames (below).
bool key_queue_ready();
// Takes the oldest byte (the queue must not be empty).
uint8_t key_queue_pop();

// ---- the program's frames ---------------------------------------------------
// A program that looks at the keys once a frame misses a key pressed and
// released between two of its looks; in a window a press and its release
// can arrive in one batch of events (the machine was busy) and would be
// delivered microseconds apart. So in a window a release waits in the
// queue, and every byte behind it, until the program has taken up
// KEY_HOLD_FRAMES frames since that key's press was delivered: its frame
// gate (HostDevices) has gone from open to shut that often. Between the
// first and the second the program has run one whole frame with the key
// down, so it sees the key wherever in its frame it looks (a menu that
// reads the arrows as it draws, before its frame's wait, would find a
// press that came during that wait gone again after one frame). A program
// that has taken up no frame for KEY_HOLD_MAX_TICKS timer interrupts is
// not pacing frames (it reads the keys as they come, or it is paused):
// there a release waits no longer. Half a second of a 72.8 Hz timer:
// twice the quarter second the timer catches up after a stall, so a
// stalled frame is still waited for.
constexpr uint64_t KEY_HOLD_FRAMES = 2;
constexpr uint64_t KEY_HOLD_MAX_TICKS = 36;

// Looks at the program's frame gate; the poll calls it as it starts and
// again after the timer interrupts, the only places where the gate opens.
void key_watch_frames();

// ---- keys -------------------------------------------------------------------
extern int fire_held;       // 1 while D or left Ctrl is down
extern int autofire_count;  // polls with autofire active, never reset

// The set-1 make code of an SDL scancode and the byte sent before it
// (0 for none); false for keys that send nothing.
bool scancode_make(int sdl_scancode, uint8_t* make, uint8_t* prefix);

// One key going down (pressed = 1) or up. A press sends prefix then make
// code, a release make | 80h then prefix | 80h. A press that finds no room
// for both its bytes is dropped whole, and so is its release later; the
// release of a press that went in is queued or owed (above). In a window
// (its keys and a windowed run's "--keys" alike) the release is held back
// as above; headless runs deliver every byte as it comes.
void key_event(int sdl_scancode, int pressed);

// One poll's rapid-fire step: while the fire key is held, Ctrl goes up and
// down every four polls. It pauses while a held-back release blocks the
// queue, which would otherwise fill with its bytes.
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
