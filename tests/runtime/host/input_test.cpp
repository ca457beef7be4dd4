// Host keys to PC scancodes, the scancode queue, rapid fire, the "--keys"
// and "--shots" scripts and the SDL event pump.
#include "runtime/host/input.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "runtime/host/exit.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "support/machine.h"

namespace {

// Popping also lets in releases that were waiting outside a full queue, so the result can be
// longer than the queue was when the call began.
std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (!key_queue_empty()) out.push_back(key_queue_pop(0));
    return out;
}

// The hook takes the key and no context pointer, so its calls are collected at namespace scope and
// cleared between tests.
std::vector<int> sequence_calls;
void record_sequence(int sdl) { sequence_calls.push_back(sdl); }

class Input : public MachineTest {
protected:
    // The options hold raw pointers into strings owned by a test body, as the long-script test
    // shows. Replacing the whole struct keeps one test's script or autofire setting out of the
    // next.
    void SetUp() override {
        MachineTest::SetUp();
        host_options = HostOptions{};
        sequence_calls.clear();
    }
};

// Linux key codes of the base set equal the PC set-1 make codes, so the
// kernel's header is an independent table of them. Keys without a code of
// their own send the keypad or left-hand one.
TEST_F(Input, MakeCodesAgreeWithTheKernelKeyTable) {
    struct Pair {
        SDL_Scancode sdl;
        int linux_key;
    };
    const Pair pairs[] = {
        {SDL_SCANCODE_A, KEY_A},
        {SDL_SCANCODE_B, KEY_B},
        {SDL_SCANCODE_E, KEY_E},
        {SDL_SCANCODE_F, KEY_F},
        {SDL_SCANCODE_G, KEY_G},
        {SDL_SCANCODE_H, KEY_H},
        {SDL_SCANCODE_I, KEY_I},
        {SDL_SCANCODE_J, KEY_J},
        {SDL_SCANCODE_K, KEY_K},
        {SDL_SCANCODE_L, KEY_L},
        {SDL_SCANCODE_M, KEY_M},
        {SDL_SCANCODE_N, KEY_N},
        {SDL_SCANCODE_O, KEY_O},
        {SDL_SCANCODE_P, KEY_P},
        {SDL_SCANCODE_Q, KEY_Q},
        {SDL_SCANCODE_R, KEY_R},
        {SDL_SCANCODE_S, KEY_S},
        {SDL_SCANCODE_T, KEY_T},
        {SDL_SCANCODE_U, KEY_U},
        {SDL_SCANCODE_V, KEY_V},
        {SDL_SCANCODE_W, KEY_W},
        {SDL_SCANCODE_X, KEY_X},
        {SDL_SCANCODE_Y, KEY_Y},
        {SDL_SCANCODE_Z, KEY_Z},
        {SDL_SCANCODE_C, KEY_C},
        {SDL_SCANCODE_D, KEY_D},
        {SDL_SCANCODE_1, KEY_1},
        {SDL_SCANCODE_2, KEY_2},
        {SDL_SCANCODE_3, KEY_3},
        {SDL_SCANCODE_4, KEY_4},
        {SDL_SCANCODE_5, KEY_5},
        {SDL_SCANCODE_6, KEY_6},
        {SDL_SCANCODE_7, KEY_7},
        {SDL_SCANCODE_8, KEY_8},
        {SDL_SCANCODE_9, KEY_9},
        {SDL_SCANCODE_0, KEY_0},
        {SDL_SCANCODE_RETURN, KEY_ENTER},
        {SDL_SCANCODE_KP_ENTER, KEY_ENTER},
        {SDL_SCANCODE_ESCAPE, KEY_ESC},
        {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
        {SDL_SCANCODE_TAB, KEY_TAB},
        {SDL_SCANCODE_SPACE, KEY_SPACE},
        {SDL_SCANCODE_MINUS, KEY_MINUS},
        {SDL_SCANCODE_EQUALS, KEY_EQUAL},
        {SDL_SCANCODE_COMMA, KEY_COMMA},
        {SDL_SCANCODE_PERIOD, KEY_DOT},
        {SDL_SCANCODE_SLASH, KEY_SLASH},
        {SDL_SCANCODE_F1, KEY_F1},
        {SDL_SCANCODE_F2, KEY_F2},
        {SDL_SCANCODE_F3, KEY_F3},
        {SDL_SCANCODE_F4, KEY_F4},
        {SDL_SCANCODE_F5, KEY_F5},
        {SDL_SCANCODE_F6, KEY_F6},
        {SDL_SCANCODE_F7, KEY_F7},
        {SDL_SCANCODE_F8, KEY_F8},
        {SDL_SCANCODE_F9, KEY_F9},
        {SDL_SCANCODE_F10, KEY_F10},
        {SDL_SCANCODE_HOME, KEY_KP7},
        {SDL_SCANCODE_KP_7, KEY_KP7},
        {SDL_SCANCODE_PAGEUP, KEY_KP9},
        {SDL_SCANCODE_KP_9, KEY_KP9},
        {SDL_SCANCODE_END, KEY_KP1},
        {SDL_SCANCODE_KP_1, KEY_KP1},
        {SDL_SCANCODE_PAGEDOWN, KEY_KP3},
        {SDL_SCANCODE_KP_3, KEY_KP3},
        {SDL_SCANCODE_RIGHT, KEY_KP6},
        {SDL_SCANCODE_KP_6, KEY_KP6},
        {SDL_SCANCODE_LEFT, KEY_KP4},
        {SDL_SCANCODE_KP_4, KEY_KP4},
        {SDL_SCANCODE_DOWN, KEY_KP2},
        {SDL_SCANCODE_KP_2, KEY_KP2},
        {SDL_SCANCODE_UP, KEY_KP8},
        {SDL_SCANCODE_KP_8, KEY_KP8},
        {SDL_SCANCODE_LCTRL, KEY_LEFTCTRL},
        {SDL_SCANCODE_RCTRL, KEY_LEFTCTRL},
        {SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT},
        {SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT},
        {SDL_SCANCODE_LALT, KEY_LEFTALT},
        {SDL_SCANCODE_RALT, KEY_LEFTALT},
    };
    for (Pair p : pairs) {
        uint8_t make = 0, prefix = 0;
        // An assertion, because the make code means nothing once the lookup has failed. The prefix
        // is not checked here; the byte sequences of D and C in the next test cover it.
        ASSERT_TRUE(scancode_make(p.sdl, &make, &prefix)) << SDL_GetScancodeName(p.sdl);
        EXPECT_EQ(make, p.linux_key) << SDL_GetScancodeName(p.sdl);
    }
    // Keys with no mapping must report false. The two outputs stay uninitialised here, so nothing
    // may read them after a failed lookup.
    for (SDL_Scancode sdl : {SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_SEMICOLON,
                             SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_GRAVE, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_F11,
                             SDL_SCANCODE_F12, SDL_SCANCODE_INSERT, SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_5,
                             SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_LGUI}) {
        uint8_t make, prefix;
        EXPECT_FALSE(scancode_make(sdl, &make, &prefix)) << SDL_GetScancodeName(sdl);
    }
}

// A release byte is the make code with bit 7 set, so D's 0x20 becomes 0xA0. With a prefix, the
// release runs in reverse order: Ctrl goes down, D goes down, D comes up, Ctrl comes up. The
// modifier therefore surrounds the key for its whole press.
TEST_F(Input, PressAndReleaseBytes) {
    struct Case {
        SDL_Scancode sdl;
        std::vector<uint8_t> press, release;
        // Both Ctrl keys send 0x1D, yet the left one counts as fire and the right one does not.
        // The flag therefore follows the host key and not the byte queued.
        int fire_after_press;
    };
    const Case cases[] = {
        {SDL_SCANCODE_D, {0x1D, 0x20}, {0xA0, 0x9D}, 1},  // fire: Ctrl around D
        {SDL_SCANCODE_C, {0x38, 0x2E}, {0xAE, 0xB8}, 0},  // bomb: Alt around C
        {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}, 1},
        {SDL_SCANCODE_RCTRL, {0x1D}, {0x9D}, 0},
        {SDL_SCANCODE_UP, {0x48}, {0xC8}, 0},
        {SDL_SCANCODE_F11, {}, {}, 0},
    };
    host_devices.on_key_press = record_sequence;
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.sdl));
        // Cleared per case so that the final check sees one call for this key alone. F11 queues no
        // bytes and must still reach the hook.
        sequence_calls.clear();
        key_event(c.sdl, 1);
        EXPECT_EQ(drain(), c.press);
        EXPECT_EQ(fire_held, c.fire_after_press);
        key_event(c.sdl, 0);
        EXPECT_EQ(drain(), c.release);
        EXPECT_EQ(fire_held, 0);
        EXPECT_EQ(sequence_calls, std::vector<int>{c.sdl}) << "every press, mapped or not, and no release";
    }
}

// Fills the queue with rapid fire's Ctrl bytes until it takes no more.
void fill_queue() {
    // The queue holds KEY_QUEUE_SIZE - 1 bytes, so this many pushes fill it from any starting
    // level. The surplus pushes are dropped without an error.
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) key_queue_push(0x1D);
}

// Up puts in one byte and D two, then 60 Ctrl bytes bring the count to 63. A release whose press
// went in is owed and waits for room; a release whose press was dropped is forgotten. Otherwise
// the reader would see a key stuck down, or a release without a press.
TEST_F(Input, AFullQueueDropsPressesNeverTheReleaseOfAPressThatWentIn) {
    key_event(SDL_SCANCODE_UP, 1);
    key_event(SDL_SCANCODE_D, 1);
    fill_queue();
    ASSERT_EQ(key_queue_count(), 63);
    key_event(SDL_SCANCODE_A, 1);  // dropped
    key_event(SDL_SCANCODE_A, 0);  // and so is its release
    key_event(SDL_SCANCODE_UP, 0);
    key_event(SDL_SCANCODE_D, 0);
    EXPECT_EQ(key_queue_count(), 63) << "the releases wait outside";

    // Taking 0x48 leaves 62 bytes, and Up's waiting 0xC8 enters at once, which brings the count
    // back to 63.
    EXPECT_EQ(key_queue_pop(0), 0x48);
    EXPECT_EQ(key_queue_count(), 63) << "Up's release took the byte that went out";
    EXPECT_EQ(key_queue_pop(0), 0x1D);
    // While a release is owed, free space is reserved for it. If B or rapid fire could take the
    // single free byte, D's two-byte release might never find room.
    key_event(SDL_SCANCODE_B, 1);  // one byte of room, but a release is owed: dropped
    key_queue_push(0x1D);          // rapid fire too
    EXPECT_EQ(key_queue_count(), 62) << "D's release needs two bytes";
    // This second free byte lets 0xA0 and 0x9D enter together, so the count goes from 61 straight
    // back to 63.
    EXPECT_EQ(key_queue_pop(0), 0x20);
    EXPECT_EQ(key_queue_count(), 63);
    const std::vector<uint8_t> rest = drain();
    // The owed releases come out behind the 60 filler bytes, in the order the keys were let go:
    // Up, then D with its Ctrl.
    EXPECT_EQ(std::vector<uint8_t>(rest.end() - 3, rest.end()), (std::vector<uint8_t>{0xC8, 0xA0, 0x9D}));
    // These are the make and release codes of A and B, whose presses were dropped. No byte of
    // either may have slipped in.
    for (uint8_t b : {0x1E, 0x9E, 0x30, 0xB0}) EXPECT_EQ(std::count(rest.begin(), rest.end(), b), 0) << int(b);

    key_event(SDL_SCANCODE_B, 1);  // nothing owed, room again
    key_event(SDL_SCANCODE_B, 0);
    EXPECT_EQ(drain(), (std::vector<uint8_t>{0x30, 0xB0}));
}

// A lone Ctrl prefix would be read as fire without its key, so a two-byte press needs two free
// bytes. The release needs no room in advance: Up with one free byte fills the queue, and its 0xC8
// enters during the drain.
TEST_F(Input, APressGoesInWholeOrNotAtAll) {
    const struct Case {
        SDL_Scancode sdl;
        int room;                    // bytes free in the queue
        std::vector<uint8_t> bytes;  // what the press and its release queue
    } cases[] = {
        {SDL_SCANCODE_UP, 0, {}},
        {SDL_SCANCODE_UP, 1, {0x48, 0xC8}},
        {SDL_SCANCODE_D, 1, {}},  // not the Ctrl prefix alone
        {SDL_SCANCODE_D, 2, {0x1D, 0x20, 0xA0, 0x9D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(c.sdl) << ", room for " << c.room);
        // The filler count below assumes an empty queue with no release owed from the case before.
        input_reset();
        // One slot of the queue is never filled. With 63 usable bytes, room for 2 means 61
        // fillers.
        const int others = KEY_QUEUE_SIZE - 1 - c.room;
        for (int i = 0; i < others; ++i) key_queue_push(0x1D);
        key_event(c.sdl, 1);
        key_event(c.sdl, 0);
        const std::vector<uint8_t> got = drain();
        // Guards the iterator arithmetic below, which would run past the end if fillers had been
        // lost.
        ASSERT_GE(got.size(), size_t(others));
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + others, got.end()), c.bytes);
    }
}

// The first step adds nothing to the press itself. Ctrl then goes up at poll 2, down at 4, up at 6
// and down at 8, so a full up-and-down cycle takes four polls. D's own 0x20 is not repeated.
TEST_F(Input, AutofireTogglesCtrlEveryFourPolls) {
    host_options.autofire = 1;
    key_event(SDL_SCANCODE_D, 1);
    std::vector<std::vector<uint8_t>> per_poll;
    for (int i = 0; i < 8; ++i) {
        autofire_step();
        // Draining after each step ties the bytes to one poll. The first entry also holds the
        // bytes of the key press made before the loop.
        per_poll.push_back(drain());
    }
    using V = std::vector<uint8_t>;
    EXPECT_EQ(per_poll, (std::vector<V>{{0x1D, 0x20}, {0x9D}, {}, {0x1D}, {}, {0x9D}, {}, {0x1D}}));
    key_event(SDL_SCANCODE_D, 0);
    // Discards the release bytes, so that anything found after the next step could come only from
    // rapid fire.
    drain();
    autofire_step();
    EXPECT_TRUE(key_queue_empty());
    host_options.autofire = 0;
    key_event(SDL_SCANCODE_D, 1);
    drain();
    // Four steps span a whole cycle, so a toggle would show up wherever the cycle started.
    for (int i = 0; i < 4; ++i) autofire_step();
    EXPECT_TRUE(key_queue_empty());
}

// A script event as plain values, compared field by field. Kind 0 is a key press, 1 a screenshot
// and 2 a key release; a screenshot has key 0 and a key event has an empty path.
struct Ev {
    uint64_t t;
    int32_t kind, sdl;
    std::string path;
    bool operator==(const Ev&) const = default;
};
// Found by GoogleTest through argument-dependent lookup, so a failed comparison prints the fields
// instead of raw bytes.
void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{" << e.t << "," << e.kind << "," << e.sdl << "," << e.path << "}";
}

// Copies the events out, so the result does not depend on the parser's storage when the next case
// is parsed.
std::vector<Ev> parsed() {
    std::vector<Ev> out;
    for (int i = 0; i < script_length(); ++i) {
        const ScriptEvent* e = script_event(i);
        out.push_back({e->time_us, e->kind, e->scancode, e->path});
    }
    return out;
}

// A key item yields a press and a release 120000 microseconds later: 1.5 gives 1500000 and
// 1620000. Events are ordered by time, and equal times keep the written order, with keys ahead of
// shots. Items without a colon are skipped silently, and a bad item does not stop those after it.
// Names must match exactly, including case, and a path may contain further colons because the
// first one splits the item.
TEST_F(Input, ScriptItemsBecomeTimedEvents) {
    struct Case {
        const char* keys;
        const char* shots;
        std::vector<Ev> events;
        const char* errors;
    };
    const Case cases[] = {
        {"1.5:FIRE", nullptr, {{1500000, 0, 7, ""}, {1620000, 2, 7, ""}}, ""},
        {"2:a,2:0", nullptr, {{2000000, 0, 39, ""}, {2120000, 2, 39, ""}}, "unknown key 'a'\n"},
        {"1:ENTER,1:SPACE",
         nullptr,
         {{1000000, 0, 40, ""}, {1000000, 0, 44, ""}, {1120000, 2, 40, ""}, {1120000, 2, 44, ""}},
         ""},
        {"3:Z,0.25:BOMB,SPACE,0:9,1:ENTERX",
         nullptr,
         {{0, 0, 38, ""},
          {120000, 2, 38, ""},
          {250000, 0, 6, ""},
          {370000, 2, 6, ""},
          {3000000, 0, 29, ""},
          {3120000, 2, 29, ""}},
         "unknown key 'ENTERX'\n"},
        {"1:UP",
         "0.5:/tmp/a.ppm,shot.ppm,1:b:c.ppm",
         {{500000, 1, 0, "/tmp/a.ppm"}, {1000000, 0, 82, ""}, {1000000, 1, 0, "b:c.ppm"}, {1120000, 2, 82, ""}},
         ""},
        {"-1:A,x:A,:A,nan:A,inf:B,1e300:C,1.5s:D,2000000000:E,1e9:F",
         nullptr,
         {{1000000000000000, 0, 9, ""}, {1000000000120000, 2, 9, ""}},
         "bad script time '-1': expected seconds from 0 to 1000000000\n"
         "bad script time 'x': expected seconds from 0 to 1000000000\n"
         "bad script time '': expected seconds from 0 to 1000000000\n"
         "bad script time 'nan': expected seconds from 0 to 1000000000\n"
         "bad script time 'inf': expected seconds from 0 to 1000000000\n"
         "bad script time '1e300': expected seconds from 0 to 1000000000\n"
         "bad script time '1.5s': expected seconds from 0 to 1000000000\n"
         "bad script time '2000000000': expected seconds from 0 to 1000000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        host_options.keys_spec = c.keys;
        host_options.shots_spec = c.shots;
        testing::internal::CaptureStderr();
        // Parsing replaces the events of the previous case; the expected lists hold nothing
        // carried over.
        script_parse();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        EXPECT_EQ(parsed(), c.events);
    }
}

// Scripts are read whole, however long: the last key of a long list is
// pressed, the last of many shots is taken, and a long path is kept as it
// is.
TEST_F(Input, LongScriptsAndPathsAreReadWhole) {
    const std::string long_path = std::string(150, 'd') + "/" + std::string(150, 'p') + ".ppm";
    std::string shots;
    for (int i = 0; i < 4000; ++i) shots += std::to_string(i) + ":shot_" + std::to_string(i) + ".ppm,";
    shots += "5000:" + long_path;
    host_options.shots_spec = shots.c_str();
    // The commas make empty items, which are skipped without a message. The first key starts at
    // offset 65530 and the second at 70000, beyond what a 16-bit offset can reach.
    std::string keys(70000, ',');
    keys.replace(65530, 3, "1:A");
    keys += "2:B";
    // Taken after the last append, since growing the string may move its buffer and leave an
    // earlier pointer dangling.
    host_options.keys_spec = keys.c_str();
    testing::internal::CaptureStderr();
    script_parse();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Two keys give a press and a release each, and the shots are numbers 0 to 3999 plus the long
    // path. An assertion, because fixed indexes are used below.
    ASSERT_EQ(script_length(), 4 + 4001);
    std::vector<Ev> keys_played, last_shots;
    // Keys and shots are interleaved by time, so they are separated here; the order within each
    // group is kept.
    for (const Ev& e : parsed()) (e.kind == SCRIPT_SCREENSHOT ? last_shots : keys_played).push_back(e);
    EXPECT_EQ(keys_played, (std::vector<Ev>{{1000000, 0, SDL_SCANCODE_A, ""},
                                            {1120000, 2, SDL_SCANCODE_A, ""},
                                            {2000000, 0, SDL_SCANCODE_B, ""},
                                            {2120000, 2, SDL_SCANCODE_B, ""}}));
    EXPECT_EQ(last_shots[3999], (Ev{3999000000, 1, 0, "shot_3999.ppm"}));
    EXPECT_EQ(last_shots[4000], (Ev{5000000000, 1, 0, long_path}));
}

// The pump runs on SDL's dummy video driver, fed by SDL_PushEvent.
class EventPump : public Input {
protected:
    // The driver variable has to be set before SDL starts. Flushing then removes events raised by
    // start-up, so the pump sees what the test pushed.
    void SetUp() override {
        Input::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        SDL_Quit();
        // The hook is global. Left in place, it would make the pump act on the quit event that the
        // key test expects to be ignored.
        set_exit_hook(nullptr);
    }
    static void push_key(Uint32 type, SDL_Scancode sdl, Uint8 repeat) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.keysym.scancode = sdl;
        // A nonzero repeat marks a key-down generated by holding the key, which the pump must not
        // queue as a new press.
        ev.key.repeat = repeat;
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&ev);
    }
};

TEST_F(EventPump, KeysWithoutRepeatsReachTheQueue) {
    push_key(SDL_KEYDOWN, SDL_SCANCODE_UP, 0);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_UP, 1);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_UP, 1);
    push_key(SDL_KEYUP, SDL_SCANCODE_UP, 0);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_D, 0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);  // no exit hook: ignored
    // One pump call handles all the events pushed above. Up appears once despite its two repeats,
    // and D is still held afterwards, so fire stays on.
    sdl_event_pump();
    EXPECT_EQ(drain(), (std::vector<uint8_t>{0x48, 0xC8, 0x1D, 0x20}));
    EXPECT_EQ(fire_held, 1);
}

int game_quits = 0;
bool game_ready = false;
void counting_game_quit(CpuState*) {
    ++game_quits;
    // Does not return: control comes back at the setjmp in close_window_and_poll.
    exit_to_main(0);  // the game's quit ends with exit(0)
}

// Closes the window and polls once; the status the run ended with, or -1
// when the poll did not end it.
int close_window_and_poll() {
    // The hook must be in place before the pump runs, because without one the quit event is
    // ignored.
    set_exit_hook(exit_to_main);
    // A value no case expects, so a final 0 proves that ending the run wrote the status.
    exit_code = 7;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    sdl_event_pump();
    // A separate result for a request that was never recorded, which tells a pump failure from a
    // poll that ignored the request.
    if (!quit_requested()) return -2;
    static CpuState cpu{};
    // The jump target must be set in a function that is still active while host_poll runs. The
    // first pass returns 0 and polls; the jump makes setjmp return nonzero, and the status is read
    // below.
    if (setjmp(main_env) == 0) {
        host_poll(&cpu, 0);
        return -1;
    }
    return exit_code;
}

// Closing the window asks for the end; the next poll takes it: through the
// game's quit routine once the game is past its start-up, otherwise as a
// plain stop. Either way the run ends with status 0.
TEST_F(EventPump, ClosingTheWindowEndsTheRunAtTheNextPoll) {
    game_quit = counting_game_quit;
    // A lambda without captures converts to a plain function pointer, so the ready state is read
    // from a global.
    game_quit_ready = [] { return game_ready; };
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "game running" : "still starting");
        // Clears any request left from the previous pass, so the two start-up states are tested
        // independently.
        quit_reset();
        game_quits = 0;
        game_ready = ready;
        EXPECT_EQ(close_window_and_poll(), 0);
        EXPECT_EQ(game_quits, ready ? 1 : 0);
        // The poll is left by a jump, so the request must be cleared before the run ends, or it
        // would still be pending here.
        EXPECT_FALSE(quit_requested()) << "taken once";
    }
    // These hooks are global and outlive the test, so they are put back for the tests that follow.
    game_quit = nullptr;
    game_quit_ready = nullptr;
}

}  // namespace
