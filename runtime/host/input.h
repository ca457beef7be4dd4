// Keyboard input: host key events become PC scancodes (set 1) in a small
// queue that the host poll delivers through IRQ1; in a window, the keys
// given to the DOS program while it waits for its frames, so that a tap is
// seen at exactly one of its looks; host-side rapid fire; and the scripted
// key presses and screenshots of "--keys" and "--shots".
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
// Whether a byte may go to the program at a poll of the loop that jumps at
// `image_addr` (below), and the byte itself, taken out of the queue (there
// must be one that may go). Headless, the oldest byte always goes.
bool key_queue_ready(uint32_t image_addr);
uint8_t key_queue_pop(uint32_t image_addr);

// ---- the program's frames ---------------------------------------------------
// The DOS program looks at the keys once a frame: it runs a frame's work
// (where its screen reads the key bits or the last scancode), then waits in
// its frame wait until the timer opens the next frame. On a PC a key
// pressed and released between two looks is never seen, and one down for
// a moment is seen at every look while it is down. In a window the keys
// come in batches of events (a busy machine can hand over a press and its
// release together), so while the program paces its frames a key reaches
// it only while it waits for its next frame (the host devices tell which
// loops are its frame waits): a press in one wait, and its release no
// sooner than a later wait, after the program has taken up a frame since
// the press went in. Between the two the program runs exactly one frame's
// work with the key down, or more while the key is held: a tap is seen at
// exactly one look, wherever in its frame the screen looks, and a key held
// longer at every look while it is down. A key whose two bytes (the fire
// and bomb keys, Ctrl or Alt around D or C) must go together never has its
// first byte given in the poll in which the frame opens.
//
// A key's bytes keep their order, and so do the bytes of keys that act on
// the same thing in the program (a shared scancode, the Ctrl and Alt that
// fire and bomb send, an arrow and the diagonals that share its direction);
// every other key's bytes pass them. A key may fill at most half the queue
// (KEY_BACKLOG_BYTES): taps of one key faster than the program's frames
// wait their turn, and a press whose bytes and its release's would not fit
// in its half is not seen on its own (it merges with the taps before it),
// so that other keys always find room.
//
// A program that has not waited in a frame wait, or not taken up a frame
// (a paused game keeps its frame shut), for KEY_HOLD_MAX_TICKS timer
// interrupts does not pace its frames (it reads the keys as they come):
// there every byte goes as it comes. Half a second of a 72.8 Hz timer:
// twice the quarter second the timer catches up after a stall, so a
// stalled frame is still waited for. Headless runs, whose scripts name
// their moments, deliver every byte as it comes.
constexpr uint64_t KEY_HOLD_MAX_TICKS = 36;
constexpr int KEY_BACKLOG_BYTES = (KEY_QUEUE_SIZE - 1) / 2;

// Looks at the program's frame gate and notes a poll in one of its frame
// waits; the poll calls it as it starts and again after the timer
// interrupts, the only places where the gate opens.
void key_watch_frames(uint32_t image_addr);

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
// (its keys and a windowed run's "--keys" alike) both wait for the
// program's frame waits as above; headless runs deliver every byte as it
// comes.
void key_event(int sdl_scancode, int pressed);

// One poll's rapid-fire step: while the fire key is held, Ctrl goes up and
// down every four polls. Its bytes stay behind the fire key's, and it
// pauses while those wait for the program's frame wait, so that the queue
// does not fill with them.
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
