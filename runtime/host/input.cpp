#include "runtime/host/input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/host/display.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "runtime/host/video_out.h"

int fire_held = 0;
int autofire_count = 0;

namespace {

// What each queued byte is to the hold: a byte of a press or of a release
// that goes only while the program waits for its frames (the keys of a
// window and of a windowed run's "--keys" alike), or neither (rapid fire,
// and every key of a headless run).
enum ByteKind : uint8_t { BYTE_FREE, BYTE_HELD_PRESS, BYTE_HELD_RELEASE };
struct QueuedByte {
    uint8_t byte;
    ByteKind kind;
    uint8_t key;      // the key's entry in KEY_MAP, or RAPID_FIRE
    bool pair_first;  // the first of a key's two bytes
};
// The bytes waiting, oldest first; a byte may go before older ones of
// other keys, so they are kept in order without a ring.
QueuedByte queue[KEY_QUEUE_SIZE - 1];
int queued = 0;
// The key of a pair whose first byte went last: its second goes next.
constexpr int NO_PARTNER = -1;
int partner_due = NO_PARTNER;

// The program's frames as its gate showed them: the gate at the previous
// look, the frames taken up so far, and the timer interrupt counts at the
// last one and at the last poll in a frame wait (none yet: not pacing).
int gate_seen = -1;
uint64_t frames_taken = 0;
bool frame_taken_once = false;
uint64_t last_take_tick = 0;
bool waited_once = false;
uint64_t last_wait_tick = 0;

std::vector<ScriptEvent> script;
int script_pos = 0;

// The scripts, copied whole and split in place with strtok; the paths of
// the screenshots point into theirs.
std::vector<char> keys_text, shots_text;

constexpr int FIRE_KEY = SDL_SCANCODE_D, FIRE_KEY_CTRL = SDL_SCANCODE_LCTRL;

struct KeyCode {
    uint8_t make;
    uint8_t prefix;
};

struct KeyMapEntry {
    SDL_Scancode sdl;
    KeyCode code;
};

// Set-1 make codes; no E0 prefixes: arrows and navigation keys send the
// keypad codes, right Ctrl and Alt the left-hand ones. C and D are the
// bomb and fire keys and arrive as Alt and Ctrl held around them.
// clang-format off
constexpr KeyMapEntry KEY_MAP[] = {
    {SDL_SCANCODE_A, {0x1E, 0}},    {SDL_SCANCODE_B, {0x30, 0}},    {SDL_SCANCODE_C, {0x2E, 0x38}},
    {SDL_SCANCODE_D, {0x20, 0x1D}}, {SDL_SCANCODE_E, {0x12, 0}},    {SDL_SCANCODE_F, {0x21, 0}},
    {SDL_SCANCODE_G, {0x22, 0}},    {SDL_SCANCODE_H, {0x23, 0}},    {SDL_SCANCODE_I, {0x17, 0}},
    {SDL_SCANCODE_J, {0x24, 0}},    {SDL_SCANCODE_K, {0x25, 0}},    {SDL_SCANCODE_L, {0x26, 0}},
    {SDL_SCANCODE_M, {0x32, 0}},    {SDL_SCANCODE_N, {0x31, 0}},    {SDL_SCANCODE_O, {0x18, 0}},
    {SDL_SCANCODE_P, {0x19, 0}},    {SDL_SCANCODE_Q, {0x10, 0}},    {SDL_SCANCODE_R, {0x13, 0}},
    {SDL_SCANCODE_S, {0x1F, 0}},    {SDL_SCANCODE_T, {0x14, 0}},    {SDL_SCANCODE_U, {0x16, 0}},
    {SDL_SCANCODE_V, {0x2F, 0}},    {SDL_SCANCODE_W, {0x11, 0}},    {SDL_SCANCODE_X, {0x2D, 0}},
    {SDL_SCANCODE_Y, {0x15, 0}},    {SDL_SCANCODE_Z, {0x2C, 0}},
    {SDL_SCANCODE_1, {0x02, 0}},    {SDL_SCANCODE_2, {0x03, 0}},    {SDL_SCANCODE_3, {0x04, 0}},
    {SDL_SCANCODE_4, {0x05, 0}},    {SDL_SCANCODE_5, {0x06, 0}},    {SDL_SCANCODE_6, {0x07, 0}},
    {SDL_SCANCODE_7, {0x08, 0}},    {SDL_SCANCODE_8, {0x09, 0}},    {SDL_SCANCODE_9, {0x0A, 0}},
    {SDL_SCANCODE_0, {0x0B, 0}},
    {SDL_SCANCODE_RETURN, {0x1C, 0}},    {SDL_SCANCODE_ESCAPE, {0x01, 0}}, {SDL_SCANCODE_BACKSPACE, {0x0E, 0}},
    {SDL_SCANCODE_TAB, {0x0F, 0}},       {SDL_SCANCODE_SPACE, {0x39, 0}},  {SDL_SCANCODE_MINUS, {0x0C, 0}},
    {SDL_SCANCODE_EQUALS, {0x0D, 0}},
    {SDL_SCANCODE_COMMA, {0x33, 0}},     {SDL_SCANCODE_PERIOD, {0x34, 0}}, {SDL_SCANCODE_SLASH, {0x35, 0}},
    {SDL_SCANCODE_F1, {0x3B, 0}},        {SDL_SCANCODE_F2, {0x3C, 0}},     {SDL_SCANCODE_F3, {0x3D, 0}},
    {SDL_SCANCODE_F4, {0x3E, 0}},        {SDL_SCANCODE_F5, {0x3F, 0}},     {SDL_SCANCODE_F6, {0x40, 0}},
    {SDL_SCANCODE_F7, {0x41, 0}},        {SDL_SCANCODE_F8, {0x42, 0}},     {SDL_SCANCODE_F9, {0x43, 0}},
    {SDL_SCANCODE_F10, {0x44, 0}},
    {SDL_SCANCODE_HOME, {0x47, 0}},      {SDL_SCANCODE_PAGEUP, {0x49, 0}}, {SDL_SCANCODE_END, {0x4F, 0}},
    {SDL_SCANCODE_PAGEDOWN, {0x51, 0}},  {SDL_SCANCODE_RIGHT, {0x4D, 0}},  {SDL_SCANCODE_LEFT, {0x4B, 0}},
    {SDL_SCANCODE_DOWN, {0x50, 0}},      {SDL_SCANCODE_UP, {0x48, 0}},
    {SDL_SCANCODE_KP_ENTER, {0x1C, 0}},  {SDL_SCANCODE_KP_1, {0x4F, 0}},   {SDL_SCANCODE_KP_2, {0x50, 0}},
    {SDL_SCANCODE_KP_3, {0x51, 0}},      {SDL_SCANCODE_KP_4, {0x4B, 0}},   {SDL_SCANCODE_KP_6, {0x4D, 0}},
    {SDL_SCANCODE_KP_7, {0x47, 0}},      {SDL_SCANCODE_KP_8, {0x48, 0}},   {SDL_SCANCODE_KP_9, {0x49, 0}},
    {SDL_SCANCODE_LCTRL, {0x1D, 0}},     {SDL_SCANCODE_LSHIFT, {0x2A, 0}}, {SDL_SCANCODE_LALT, {0x38, 0}},
    {SDL_SCANCODE_RCTRL, {0x1D, 0}},     {SDL_SCANCODE_RSHIFT, {0x36, 0}}, {SDL_SCANCODE_RALT, {0x38, 0}},
};
// clang-format on
constexpr size_t KEY_COUNT = std::size(KEY_MAP);
// Rapid fire's Ctrl bytes, in the place of a key.
constexpr uint8_t RAPID_FIRE = uint8_t(KEY_COUNT);
static_assert(KEY_COUNT < 255);

// Per key: its presses that went into the queue whose release has not been
// queued yet, and the frames taken up when its latest press was delivered.
int presses_out[KEY_COUNT];
uint64_t taken_at_press[KEY_COUNT];
// Releases that found the queue full, owed to the program: per key, and
// the keys in the order of their first owed release. They go in as soon as
// there is room, before anything else; until then presses are dropped.
int owed[KEY_COUNT];
uint8_t owed_order[KEY_COUNT];
int owed_keys = 0;

// The entry of an SDL scancode in KEY_MAP, or -1 for keys that send nothing.
int key_index(int sdl_scancode) {
    for (size_t i = 0; i < KEY_COUNT; ++i)
        if (KEY_MAP[i].sdl == sdl_scancode) return int(i);
    return -1;
}

// The directions of the program's keyboard handler that a make code moves:
// an arrow its own, a diagonal (Home, PgUp, End, PgDn) two.
enum : uint8_t { DIR_LEFT = 1, DIR_RIGHT = 2, DIR_UP = 4, DIR_DOWN = 8 };
uint8_t directions(uint8_t make) {
    switch (make) {
    case 0x47: return DIR_LEFT | DIR_UP;
    case 0x48: return DIR_UP;
    case 0x49: return DIR_RIGHT | DIR_UP;
    case 0x4B: return DIR_LEFT;
    case 0x4D: return DIR_RIGHT;
    case 0x4F: return DIR_LEFT | DIR_DOWN;
    case 0x50: return DIR_DOWN;
    case 0x51: return DIR_RIGHT | DIR_DOWN;
    default: return 0;
    }
}

// The codes a queued key sends: rapid fire sends Ctrl's.
KeyCode codes_of(uint8_t key) { return key == RAPID_FIRE ? KeyCode{0x1D, 0} : KEY_MAP[key].code; }

// Whether two keys act on the same thing in the program, so that the later
// one's bytes must stay behind the earlier one's: one of their codes is
// the same (the fire key D sends Ctrl's), or they share a direction (one's
// release would clear what the other's press set).
bool share(uint8_t a, uint8_t b) {
    if (a == b) return true;
    const KeyCode x = codes_of(a), y = codes_of(b);
    const auto sends = [](KeyCode k, uint8_t code) { return code != 0 && (k.make == code || k.prefix == code); };
    return sends(y, x.make) || sends(y, x.prefix) || (directions(x.make) & directions(y.make)) != 0;
}

struct ScriptKeyName {
    const char* name;
    SDL_Scancode sdl;
};

constexpr ScriptKeyName SCRIPT_KEY_NAMES[] = {
    {"ENTER", SDL_SCANCODE_RETURN}, {"SPACE", SDL_SCANCODE_SPACE}, {"ESC", SDL_SCANCODE_ESCAPE},
    {"UP", SDL_SCANCODE_UP},        {"DOWN", SDL_SCANCODE_DOWN},   {"LEFT", SDL_SCANCODE_LEFT},
    {"RIGHT", SDL_SCANCODE_RIGHT},  {"CTRL", SDL_SCANCODE_LCTRL},  {"ALT", SDL_SCANCODE_LALT},
    {"SHIFT", SDL_SCANCODE_LSHIFT}, {"FIRE", SDL_SCANCODE_D},      {"BOMB", SDL_SCANCODE_C},
};

// Scancode of a "--keys" name, or -1.
int script_key(const char* key) {
    for (const ScriptKeyName& k : SCRIPT_KEY_NAMES)
        if (std::strcmp(k.name, key) == 0) return k.sdl;
    if (key[0] != '\0' && key[1] == '\0') {
        char c = key[0];
        if (c >= 'A' && c <= 'Z') return SDL_SCANCODE_A + (c - 'A');
        if (c >= '1' && c <= '9') return SDL_SCANCODE_1 + (c - '1');
        if (c == '0') return SDL_SCANCODE_0;
    }
    return -1;
}

// The item's time in microseconds; false (with a message) when the text
// before the ':' is not a number of seconds from 0 to SCRIPT_MAX_SECONDS.
bool script_time(const char* text, uint64_t* time_us) {
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (end == text || !end || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > SCRIPT_MAX_SECONDS) {
        std::fprintf(stderr, "bad script time '%s': expected seconds from 0 to %.0f\n", text, SCRIPT_MAX_SECONDS);
        return false;
    }
    *time_us = uint64_t(seconds * 1000000.0);
    return true;
}

void add_event(uint64_t time_us, int32_t kind, int32_t scancode, const char* path) {
    script.push_back(ScriptEvent{time_us, kind, scancode, path ? path : ""});
}

// Copies a script text into `copy` and splits it there at ',', handing each
// "TIME:REST" item with a valid time to `item`; items without ':' are
// skipped.
template <typename Item>
void for_each_item(const char* text, std::vector<char>& copy, Item item) {
    if (!text) return;
    copy.assign(text, text + std::strlen(text) + 1);
    for (char* tok = std::strtok(copy.data(), ","); tok; tok = std::strtok(nullptr, ",")) {
        char* colon = std::strchr(tok, ':');
        if (!colon) continue;
        *colon = '\0';
        uint64_t t;
        if (!script_time(tok, &t)) continue;
        item(t, colon + 1);
    }
}

int room() { return KEY_QUEUE_SIZE - 1 - queued; }

// Appends a byte; the caller has made sure of the room.
void push(uint8_t byte, ByteKind kind, uint8_t key, bool pair_first = false) {
    queue[queued++] = QueuedByte{byte, kind, key, pair_first};
}

// Takes the byte at `at` out of the queue.
QueuedByte take(int at) {
    const QueuedByte q = queue[at];
    std::copy(queue + at + 1, queue + queued, queue + at);
    --queued;
    return q;
}

int code_bytes(int key) { return KEY_MAP[key].code.prefix ? 2 : 1; }

// A window's keys wait for the program's frame waits; headless runs hold
// nothing back.
ByteKind held(ByteKind kind) { return host_options.headless ? BYTE_FREE : kind; }

// The bytes of one key waiting.
int waiting_bytes(int key) {
    int n = 0;
    for (int i = 0; i < queued; ++i) n += queue[i].key == key;
    return n;
}

void push_release(int key) {
    const KeyCode code = KEY_MAP[key].code;
    const ByteKind kind = held(BYTE_HELD_RELEASE);
    push(uint8_t(code.make | 0x80), kind, uint8_t(key), code.prefix != 0);
    if (code.prefix) push(uint8_t(code.prefix | 0x80), kind, uint8_t(key));
}

// Queues the owed releases that now find room, oldest key first.
void pay_owed() {
    while (owed_keys > 0 && room() >= code_bytes(owed_order[0])) {
        const int key = owed_order[0];
        push_release(key);
        if (--owed[key] > 0) continue;
        std::copy(owed_order + 1, owed_order + owed_keys, owed_order);
        --owed_keys;
    }
}

// Whether the program paces its frames: it has waited in a frame wait and
// taken up a frame within the last KEY_HOLD_MAX_TICKS timer interrupts.
bool pacing() {
    const uint64_t now = host_counters.timer_irqs;
    return waited_once && frame_taken_once && now - last_wait_tick < KEY_HOLD_MAX_TICKS &&
           now - last_take_tick < KEY_HOLD_MAX_TICKS;
}

bool in_frame_wait(uint32_t image_addr) { return host_devices.frame_wait && host_devices.frame_wait(image_addr); }

// Whether a queued byte, with nothing of a key it shares with before it,
// may go at this poll.
bool may_go(const QueuedByte& q, uint32_t image_addr) {
    if (q.kind == BYTE_FREE || !pacing()) return true;
    if (!in_frame_wait(image_addr)) return false;
    // The poll in which the frame opens is the program's last in this
    // wait: a pair's second byte would come only after the frame.
    const bool frame_opens = host_devices.frame_gate && host_devices.frame_gate() == 0;
    if (q.pair_first && frame_opens) return false;
    return q.kind == BYTE_HELD_PRESS || frames_taken > taken_at_press[q.key];
}

// The byte that goes at this poll: the partner of a pair's first byte,
// else the oldest byte that may go; -1 for none.
int next_byte(uint32_t image_addr) {
    for (int i = 0; i < queued; ++i) {
        if (partner_due != NO_PARTNER) {
            if (queue[i].key == partner_due) return i;
            continue;
        }
        // Most polls come while the program runs its frame, when no held
        // byte may go: that is looked at first, the keys before it only
        // for a byte that may.
        if (!may_go(queue[i], image_addr)) continue;
        bool behind = false;
        for (int j = 0; j < i && !behind; ++j) behind = share(queue[j].key, queue[i].key);
        if (!behind) return i;
    }
    return -1;
}

// Whether a byte of the fire keys waits for the program's frame wait.
bool fire_bytes_wait() {
    if (!pacing()) return false;
    for (int i = 0; i < queued; ++i)
        if (queue[i].kind != BYTE_FREE && share(queue[i].key, RAPID_FIRE)) return true;
    return false;
}

}  // namespace

void key_queue_push(uint8_t byte) {
    if (owed_keys == 0 && room() > 0) push(byte, BYTE_FREE, RAPID_FIRE);
}

bool key_queue_empty() { return queued == 0; }

int key_queue_count() { return queued; }

bool key_queue_ready(uint32_t image_addr) { return next_byte(image_addr) >= 0; }

uint8_t key_queue_pop(uint32_t image_addr) {
    const int at = next_byte(image_addr);
    const QueuedByte q = take(at < 0 ? 0 : at);
    partner_due = q.pair_first ? q.key : NO_PARTNER;
    if (q.kind == BYTE_HELD_PRESS) taken_at_press[q.key] = frames_taken;
    pay_owed();
    return q.byte;
}

void key_watch_frames(uint32_t image_addr) {
    if (host_options.headless) return;  // nothing is held back there
    const int gate = host_devices.frame_gate ? host_devices.frame_gate() : -1;
    if (gate_seen == 0 && gate == 1) {
        ++frames_taken;
        frame_taken_once = true;
        last_take_tick = host_counters.timer_irqs;
    }
    gate_seen = gate;
    if (in_frame_wait(image_addr)) {
        waited_once = true;
        last_wait_tick = host_counters.timer_irqs;
    }
}

bool scancode_make(int sdl_scancode, uint8_t* make, uint8_t* prefix) {
    const int key = key_index(sdl_scancode);
    if (key < 0) return false;
    *make = KEY_MAP[key].code.make;
    *prefix = KEY_MAP[key].code.prefix;
    return true;
}

void key_event(int sdl_scancode, int pressed) {
    if (sdl_scancode == FIRE_KEY || sdl_scancode == FIRE_KEY_CTRL) fire_held = pressed ? 1 : 0;
    if (pressed && host_devices.on_key_press) host_devices.on_key_press(sdl_scancode);
    const int key = key_index(sdl_scancode);
    if (key < 0) return;
    if (pressed) {
        // Whole or not at all; dropped while releases are owed, which it
        // may not overtake, and when its key fills its half of the queue.
        const KeyCode code = KEY_MAP[key].code;
        const ByteKind kind = held(BYTE_HELD_PRESS);
        if (owed_keys > 0 || room() < code_bytes(key)) return;
        if (kind != BYTE_FREE && waiting_bytes(key) + 2 * code_bytes(key) > KEY_BACKLOG_BYTES) return;
        if (code.prefix) push(code.prefix, kind, uint8_t(key), true);
        push(code.make, kind, uint8_t(key));
        ++presses_out[key];
        return;
    }
    // A press that the queue never took has no release to send; the
    // release of one that went in is never dropped.
    if (presses_out[key] == 0) return;
    --presses_out[key];
    if (owed_keys == 0 && room() >= code_bytes(key)) return push_release(key);
    if (owed[key]++ == 0) owed_order[owed_keys++] = uint8_t(key);
}

void autofire_step() {
    if (!host_options.autofire || fire_held != 1 || fire_bytes_wait()) return;
    ++autofire_count;
    if (autofire_count % 4 == 2)
        key_queue_push(0x9D);
    else if (autofire_count % 4 == 0)
        key_queue_push(0x1D);
}

void sdl_event_pump() {
    SDL_Event ev;
    // A display that went away is asked for nothing again.
    if (display_hung_up()) return;
    while (!display_gone() && SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            // Closing the window ends the game as its own quit does. A
            // Wayland connection that failed comes as this event too, which
            // display_gone tells apart (and says).
            display_gone();
            quit_request();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (ev.key.repeat == 0) key_event(ev.key.keysym.scancode, ev.type == SDL_KEYDOWN);
            break;
        case SDL_WINDOWEVENT:
            // Exposed, resized, restored: the window must be drawn again.
            host_video_invalidate();
            break;
        default: break;
        }
    }
}

void script_parse() {
    script.clear();
    script_pos = 0;
    for_each_item(host_options.keys_spec, keys_text, [](uint64_t t, const char* key) {
        int sdl = script_key(key);
        if (sdl < 0) {
            std::fprintf(stderr, "unknown key '%s'\n", key);
            return;
        }
        add_event(t, SCRIPT_KEY_PRESS, sdl, nullptr);
        add_event(t + SCRIPT_PRESS_US, SCRIPT_KEY_RELEASE, sdl, nullptr);
    });
    for_each_item(host_options.shots_spec, shots_text,
                  [](uint64_t t, const char* path) { add_event(t, SCRIPT_SCREENSHOT, 0, path); });
    std::stable_sort(script.begin(), script.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.time_us < b.time_us; });
}

int script_length() { return int(script.size()); }

const ScriptEvent* script_event(int index) {
    return index >= 0 && index < int(script.size()) ? &script[size_t(index)] : nullptr;
}

const ScriptEvent* script_next() { return script_event(script_pos); }

void script_advance() { ++script_pos; }

void input_reset() {
    queued = 0;
    partner_due = NO_PARTNER;
    gate_seen = -1;
    frames_taken = last_take_tick = last_wait_tick = 0;
    frame_taken_once = waited_once = false;
    std::fill(std::begin(presses_out), std::end(presses_out), 0);
    std::fill(std::begin(taken_at_press), std::end(taken_at_press), 0);
    std::fill(std::begin(owed), std::end(owed), 0);
    owed_keys = 0;
    fire_held = 0;
    autofire_count = 0;
    script.clear();
    script_pos = 0;
}
