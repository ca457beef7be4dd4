// The game loop against a scripted world: every routine it calls is
// answered by the call-intercept hook, which records the call and plays
// the part of the object modules, the keyboard and the game timer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/sprites.h"
#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "support/machine.h"

namespace {

// One intercepted guest call. The name is the relative segment and offset in hex, such as
// "04A4_1107", or a short word for three known routines. Five argument words are captured whether
// or not the routine takes that many, so a test may look just at those that belong to the call.
// frame is the number of page flips before the call, which makes the first pass frame 0.
struct Call {
    std::string name;
    uint16_t args[5];
    std::string text;  // the string of a text call
    int frame;
};

uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
uint16_t dg() { return uint16_t(load_segment + gd::DGROUP_REL); }
uint8_t fbyte(uint16_t off) { return mem_read8(fs(), off); }
void fset(uint16_t off, uint8_t v) { mem_write8(fs(), off, v); }
uint8_t state() { return fbyte(gd::fd::play_state); }

// What the world does; each test changes the parts it needs.
struct World {
    std::vector<Call> calls;
    // Counted by the intercept when 04A4_1107 is called, near the end of a pass, so calls made
    // earlier in that pass still carry the old number.
    int frame = 0;         // page flips so far
    int esc_at_frame = 1;  // Esc is the last key after this many frames
    // The answer given in AX by 0A90_1B4E. The value 16 << 8, or 4096, is enough to let the boss
    // trigger fire.
    uint16_t free_slots = 16 << 8;
    int paused_polls = 0;
    // The default 0 means the pause is not ended by the timer, since the counter is incremented
    // before it is compared.
    int unpause_after = 0;  // F1 again after this many polls in a pause
    // Runs after the built-in effects of a call, so a test can override them. It is not run for
    // rand.
    std::function<void(const Call&)> on_call;
};
// The hooks are plain function pointers and reach the fixture's world through this.
World* world;

constexpr uint16_t SHIP_X = gd::fd::player_ship + gd::ship::x;
constexpr uint16_t FRAME_COUNT = gd::fd::player_ship + gd::ship::frame_count;
constexpr uint16_t BOSS_HP = gd::fd::boss + gd::enemy_rec::hp;

// Returning 0 lets the guest routine run, returning 1 says that the call has been answered here.
// The loop under test is therefore passed through, and so is rand after being recorded.
int intercept(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    if (rel_seg == 0x0000 && off == 0x1604) return 0;
    Call c{};
    char name[16];
    std::snprintf(name, sizeof name, "%04X_%04X", rel_seg, off);
    c.name = name;
    if (rel_seg == native::rand.seg && off == native::rand.off) c.name = "rand";
    if (rel_seg == native::blit_sprite_shrunk.seg && off == native::blit_sprite_shrunk.off) c.name = "shrunk";
    if (rel_seg == native::blit_show_page.seg && off == native::blit_show_page.off) c.name = "show";
    // Arguments start above the 4-byte far return address, which is still on the stack at this
    // point.
    for (int i = 0; i < 5; ++i) c.args[i] = mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * i));
    c.frame = world->frame;
    if (c.name == "116B_091E") {
        char s[64];
        guest_string(c.args[4], c.args[3], s, sizeof s);
        c.text = s;
    }
    // Recorded before any effect is applied, so the entry shows the frame number from before the
    // flip.
    world->calls.push_back(c);
    if (c.name == "rand") return 0;  // the C library's own
    if (c.name == "0A90_1B4E") cpu->AX = world->free_slots;
    if (c.name == "04A4_1107") {
        // Esc is put in the key byte from this flip on, so with esc_at_frame 1 the loop leaves
        // after one pass. This also keeps a test from looping forever if its intended way out
        // fails.
        if (++world->frame >= world->esc_at_frame) fset(gd::fd::key_scan, 0x01);
    }
    // Stands in for the boss setup, whose visible result for the loop is the change to play state
    // 2.
    if (c.name == "05FC_000A") fset(gd::fd::play_state, 2);
    if (world->on_call) world->on_call(c);
    // Takes the place of the far return; the caller still removes its own arguments.
    cpu->SP = uint16_t(cpu->SP + 4);
    return 1;
}

// The game timer clears the latch unless the game is paused; a second F1
// ends the pause.
void timer(CpuState*, uint32_t) {
    const uint8_t s = state();
    if (s != 6 && s != 7) {
        fset(gd::fd::frame_latch, 0);
        return;
    }
    // States 6 and 7 are the paused forms of 1 and 2, so subtracting 5 resumes the state that was
    // interrupted.
    if (++world->paused_polls == world->unpause_after) fset(gd::fd::play_state, uint8_t(s - 5));
}

// The generator of the Microsoft C library with its start seed 1, rebuilt here to predict what the
// guest's own rand returns. Predictions hold as long as the tests draw in the same order and the
// guest has drawn nothing before.
struct Rand {
    uint32_t seed = 1;
    int16_t next() {
        seed = seed * 214013 + 2531011;
        return int16_t((seed >> 16) & 0x7FFF);
    }
};

// Each run leaves the play state at 8 and usually Esc in the key byte, so tests that call run() in
// a loop must reset what they depend on. Assigning a new World{} to w empties the recording and
// keeps the global pointer valid, as the object stays in place.
class GameLoopTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        register_recompiled();
        clib_register();
        world = &w;
        call_intercept_hook = intercept;
        poll_hook = timer;
        // A stage in play: the timeline run out, a boss alive, a song on.
        fset(gd::fd::play_state, 1);
        fset(gd::fd::stage_index, 0);
        mem_write16(fs(), gd::fd::stage_progress, 256);
        // A living boss keeps the boss trigger from firing, and the playing song keeps the states
        // that wait for its end from moving on.
        mem_write16(fs(), BOSS_HP, 50);
        fset(gd::fd::music_playing, 1);
        fset(gd::fd::frame_latch, 1);
        // Gives all eight lanes of 256 two-byte cells the type 100. This differs from the extra
        // types 0x22 to 0x24, so tests can tell extra spawns from lane spawns.
        for (int i = 0; i < 4096; i += 2) fset(uint16_t(gd::fd::stage_spawns + i), 100);
    }
    void TearDown() override {
        // The hooks are global and would otherwise reach a destroyed World in the next test.
        call_intercept_hook = nullptr;
        poll_hook = nullptr;
    }
    // Runs the loop to its end and checks what holds for every way out: balanced stack, state 8,
    // screen state 4, and two closing calls, the first with argument 1.
    void run() {
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x0000, 0x1604);
        EXPECT_EQ(cpu.SP, sp);
        EXPECT_EQ(state(), 8);
        EXPECT_EQ(mem_read8(dg(), gd::dg::screen_state), 4);
        // Needed before the index arithmetic below, where a size under 2 would wrap to a huge
        // unsigned index.
        ASSERT_GE(w.calls.size(), 2u);
        EXPECT_EQ(w.calls[w.calls.size() - 2].name, "04A4_0CCA");
        EXPECT_EQ(w.calls[w.calls.size() - 2].args[0], 1);
        EXPECT_EQ(w.calls.back().name, "030C_0475");
    }
    // The pointers refer into w.calls and stay valid until the next run or reset adds to or
    // replaces that vector.
    std::vector<const Call*> named(const std::string& name) const {
        std::vector<const Call*> v;
        for (const Call& c : w.calls)
            if (c.name == name) v.push_back(&c);
        return v;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> v;
        for (const Call* c : named("116B_091E")) v.push_back(c->text);
        return v;
    }
    World w;
};

// Fixes the call sequence of one ordinary pass in state 1. Its first call, 0D24_0218, is used by
// later tests as the place to change the world at the start of a pass, and "show" comes just
// before the flip that advances the frame number.
TEST_F(GameLoopTest, OnePassCallsEveryModuleInOrderAndLeavesOnEsc) {
    // The frame counter is a byte, so 255 must become 0 without touching its neighbour.
    fset(FRAME_COUNT, 255);
    run();
    std::vector<std::string> order;
    for (const Call& c : w.calls) order.push_back(c.name);
    const std::vector<std::string> expected = {"0D24_0218", "0E39_090F", "0A90_003C", "0D81_00CE", "078E_0E6F",
                                               "078E_2619", "05FC_1360", "04A4_11A1", "04A4_0104", "0000_1D38",
                                               "show",      "04A4_1107", "04A4_0CCA", "030C_0475"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(fbyte(FRAME_COUNT), 0);  // wraps
    // The loop sets the latch again for the next frame after the timer cleared it.
    EXPECT_EQ(fbyte(gd::fd::frame_latch), 1);
}

// Runs one pass in each state. The ship's routine is called in the paused states too, but not in 3
// and 4; the boss routine runs in 2 and 4.
TEST_F(GameLoopTest, EachPlayStateRunsItsUpdatesAndTexts) {
    struct Case {
        uint8_t state;
        bool ship, boss;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {1, true, false, {}},
        {2, true, true, {}},
        {3, false, false, {"STAGE CLEAR"}},
        {4, false, true, {"Continue? (Y/N)"}},
        {6, true, false, {"Pause"}},
        {7, true, false, {"Pause"}},
        {9, true, false, {"Warning !!!"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.state));
        w = World{};
        fset(gd::fd::play_state, k.state);
        // With a continue left, state 4 shows its prompt; with none it would draw no text.
        fset(gd::fd::continues_left, 1);
        fset(gd::fd::key_scan, 0);
        // In states 6 and 7 the timer does not clear the latch, so a set latch would keep the
        // single pass waiting forever.
        fset(gd::fd::frame_latch, 0);  // already cleared: the paused pass gets through once
        run();
        EXPECT_EQ(named("0D81_00CE").size(), k.ship ? 1u : 0u);
        EXPECT_EQ(named("05FC_025C").size(), k.boss ? 1u : 0u);
        EXPECT_EQ(texts(), k.texts);
        for (const Call* t : named("116B_091E")) EXPECT_EQ(t->args[2], 3);
        if (k.state == 6) {
            EXPECT_EQ(named("116B_091E")[0]->args[0], 130);
        }
    }
}

// A request is any nonzero byte, and the cue number is its position, not its value: {1, 0, 5}
// sounds cues 0 and 2. The bytes are cleared afterwards so that no cue repeats in the next frame.
TEST_F(GameLoopTest, SoundCuesSoundOncePerFrameInOrderThenClear) {
    const uint8_t requests[][3] = {{1, 0, 5}, {3, 3, 3}, {0, 0, 0}, {0, 9, 0}};
    for (const auto& r : requests) {
        // The play state is still 8 after the first round, so the later rounds depend on the loop
        // finishing a pass before it tests for the end.
        w = World{};
        fset(gd::fd::key_scan, 0);
        for (int i = 0; i < 3; ++i) fset(uint16_t(gd::fd::sfx_request + i), r[i]);
        run();
        std::vector<int> cues;
        for (const Call* c : named("030C_1511")) cues.push_back(c->args[0]);
        std::vector<int> expected;
        for (int i = 0; i < 3; ++i)
            if (r[i]) expected.push_back(i);
        EXPECT_EQ(cues, expected);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fbyte(uint16_t(gd::fd::sfx_request + i)), 0);
    }
}

TEST_F(GameLoopTest, OnlyTheEscMakeCodeOrStateEightLeaves) {
    // The break code of Esc does not end the game; a later Esc does.
    w.esc_at_frame = 4;
    // A break code is the make code with the top bit set, so 0x81 is Esc released. Ending at frame
    // 4 shows that the loop compared the whole byte.
    fset(gd::fd::key_scan, 0x81);
    run();
    EXPECT_EQ(w.frame, 4);
    // State 8 written by an object routine leaves after the pass.
    w = World{};
    w.esc_at_frame = 100;
    fset(gd::fd::key_scan, 0);
    fset(gd::fd::play_state, 1);
    w.on_call = [](const Call& c) {
        // Set in the middle of the pass in frame 2. The rest of that pass, flip included, still
        // runs, which gives a final count of 3.
        if (c.name == "05FC_1360" && c.frame == 2) fset(gd::fd::play_state, 8);
    };
    run();
    EXPECT_EQ(w.frame, 3);
}

// Starts paused with the latch set. The first pass draws "Pause" and waits; the fifth poll returns
// to state 1 and a later one clears the latch. The text appears once and three pages are shown, so
// the wait repeats no drawing.
TEST_F(GameLoopTest, FrameWaitBlocksWhilePausedAndPolls) {
    fset(gd::fd::play_state, 6);
    fset(gd::fd::frame_latch, 1);
    w.esc_at_frame = 3;
    w.unpause_after = 5;
    run();
    EXPECT_EQ(w.paused_polls, 5);
    EXPECT_EQ(texts(), std::vector<std::string>{"Pause"});
    EXPECT_EQ(named("show").size(), 3u);
}

// Lane cells of a stage block: every cell of the column holds something.
void fill_timeline() {
    for (int lane = 0; lane < 8; ++lane)
        for (int step = 0; step < 256; ++step) {
            // A lane takes 512 bytes, two per step: type in the low byte, parameter in the high
            // byte. Lane 2 at step 3 holds type 17 and parameter 1, so a mix-up of lane and step
            // changes the arguments.
            const uint16_t cell = uint16_t(gd::fd::stage_spawns + lane * 512 + step * 2);
            fset(cell, uint8_t((lane * 7 + step) % 50));
            fset(uint16_t(cell + 1), uint8_t(step ^ lane));
        }
}

// Fifteen passes contain two steps, in frames 6 and 13, and leave the divider at 1. Each step
// spawns the eight lanes in order with type, lane and parameter, then advances the progress, here
// from 3 to 5.
TEST_F(GameLoopTest, TimelineStepsEverySeventhFrameWithTheLaneCells) {
    fill_timeline();
    mem_write16(fs(), gd::fd::stage_progress, 3);
    w.esc_at_frame = 15;
    run();
    const auto spawns = named("0A90_11DC");
    ASSERT_EQ(spawns.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        const int step = 3 + i / 8, lane = i % 8;
        EXPECT_EQ(spawns[i]->frame, i < 8 ? 6 : 13);
        EXPECT_EQ(spawns[i]->args[0], (lane * 7 + step) % 50);
        EXPECT_EQ(spawns[i]->args[1], lane);
        EXPECT_EQ(spawns[i]->args[2], step ^ lane);
    }
    EXPECT_EQ(mem_read16(fs(), gd::fd::stage_progress), 5);
    EXPECT_EQ(mem_read8(dg(), gd::dg::spawn_divider), 1);
}

// The progress is compared as a signed number: -1 counts as below 256 and still steps. Outside
// states 1 and 4, or from 256 on, the divider is left untouched as well.
TEST_F(GameLoopTest, TimelineRunsInPlayAndGameOverOnlyAndStopsAt256) {
    struct Case {
        uint8_t state;
        int16_t progress;
        bool steps;
    };
    const Case cases[] = {{1, 255, true}, {4, 0, true},  {1, 256, false}, {2, 0, false},
                          {3, 0, false},  {9, 0, false}, {1, -1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.state) + " " + std::to_string(k.progress));
        w = World{};
        fset(gd::fd::key_scan, 0);
        fset(gd::fd::play_state, k.state);
        fset(gd::fd::continues_left, 0);
        mem_write16(fs(), gd::fd::stage_progress, uint16_t(k.progress));
        // One short of a full count of seven, so the single pass of each case is the one that
        // steps.
        mem_write8(dg(), gd::dg::spawn_divider, 6);
        run();
        EXPECT_EQ(named("0A90_11DC").size(), k.steps ? 8u : 0u);
        EXPECT_EQ(mem_read16(fs(), gd::fd::stage_progress), uint16_t(k.progress + (k.steps ? 1 : 0)));
        EXPECT_EQ(mem_read8(dg(), gd::dg::spawn_divider), k.steps                                              ? 0
                                                          : (k.state == 1 || k.state == 4) && k.progress < 256 ? 7
                                                                                                               : 6);
    }
}

// The cases sit on both sides of the window edges: on stage 1 the extra spawn is absent at 20 and
// 50 and present at 21 and 49. It is made before the lanes, so it must be the first of nine calls.
TEST_F(GameLoopTest, StageOneAndTwoExtrasBeforeTheLanes) {
    struct Case {
        uint8_t stage;
        int16_t p;
        std::vector<uint16_t> extra;  // type, param, pattern; empty for none
    };
    const Case cases[] = {
        {1, 20, {}},
        {1, 21, {0x22, 0, 0x10}},
        {1, 49, {0x22, 0, 0x10}},
        {1, 50, {}},
        {1, 161, {0x22, 0, 0x10}},
        {1, 200, {}},
        {1, 250, {}},
        {1, 251, {0x23, 0, 0xB1}},
        {0, 30, {}},
        {3, 30, {}},
        {4, 251, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.stage) + " " + std::to_string(k.p));
        w = World{};
        fset(gd::fd::key_scan, 0);
        fset(gd::fd::play_state, 1);
        fset(gd::fd::stage_index, k.stage);
        mem_write16(fs(), gd::fd::stage_progress, uint16_t(k.p));
        mem_write8(dg(), gd::dg::spawn_divider, 6);
        run();
        const auto spawns = named("0A90_11DC");
        ASSERT_EQ(spawns.size(), k.extra.empty() ? 8u : 9u);
        if (!k.extra.empty()) {
            EXPECT_EQ(std::vector<uint16_t>(spawns[0]->args, spawns[0]->args + 3), k.extra);
        }
        EXPECT_EQ(spawns.back()->args[1], 7);
        // Also keeps the guest's random seed at its start value, which the stage 2 prediction
        // below relies on.
        EXPECT_TRUE(named("rand").empty());
    }
    // Stage 2 draws once per step: r = rand % 100 + 1, a spawn when r < 70.
    Rand rnd;
    fset(gd::fd::stage_index, 2);
    mem_write16(fs(), gd::fd::stage_progress, 0);
    // A full count of seven before the first step makes 7 * 12 passes hold exactly twelve steps.
    mem_write8(dg(), gd::dg::spawn_divider, 0);
    w = World{};
    fset(gd::fd::key_scan, 0);
    fset(gd::fd::play_state, 1);
    w.esc_at_frame = 7 * 12;
    run();
    size_t expected = 0;
    // The first random number is 41, so r is 42 and the first step has nine spawns.
    for (int step = 0; step < 12; ++step) expected += 8 + (rnd.next() % 100 + 1 < 70 ? 1 : 0);
    EXPECT_EQ(named("rand").size(), 12u);
    EXPECT_EQ(named("0A90_11DC").size(), expected);
    for (const Call* c : named("0A90_11DC")) {
        if (c->args[0] == 0x23) {
            EXPECT_EQ(std::vector<uint16_t>(c->args + 1, c->args + 3), (std::vector<uint16_t>{0, 0x11}));
        }
    }
}

// Every step draws three random numbers, and their order matters: first the chance r, then y, then
// x. Starting from 41, 18467 and 6334 the first explosion has r = 42, x = 100, y = 168 and kind
// 0x65. Drawing x before y would shift both values and fail here.
TEST_F(GameLoopTest, StageFiveStepsEveryThirdFrameWithGroundExplosions) {
    fset(gd::fd::stage_index, 5);
    mem_write16(fs(), gd::fd::stage_progress, 0);
    w.esc_at_frame = 3 * 80;
    run();
    Rand rnd;
    // Confirms the predictor against a known first value; the next line starts the sequence over
    // because this check used up a number.
    EXPECT_EQ(rnd.next(), 41);
    rnd = Rand{};
    std::vector<std::vector<uint16_t>> expected;  // explosion or spawn, in order, without lane spawns
    for (int p = 0; p < 80; ++p) {
        const int r = rnd.next() % 100 + 1;
        const int y = rnd.next() % 21 + 160;
        const int x = rnd.next() % 261 + 30;
        expected.push_back({0x1492, uint16_t(x), uint16_t(y), uint16_t(r < 50 ? 0x65 : 0x60)});
        // Uses the same r as the explosion, without a further draw, and the progress before it is
        // advanced. The spawn follows the explosion of its step.
        if (r <= 15 && ((p > 10 && p < 100) || (p > 120 && p < 200))) expected.push_back({0x11DC, 0x24, 0, 0x0A});
    }
    std::vector<std::vector<uint16_t>> got;
    for (const Call& c : w.calls) {
        if (c.name == "05FC_1492") got.push_back({0x1492, c.args[0], c.args[1], c.args[2]});
        if (c.name == "0A90_11DC" && c.args[0] == 0x24) got.push_back({0x11DC, c.args[0], c.args[1], c.args[2]});
    }
    EXPECT_EQ(got, expected);
    // The third pass is frame 2, which shows the shorter step interval of this stage from the very
    // first step.
    EXPECT_EQ(named("05FC_1492")[0]->frame, 2);
    EXPECT_EQ(mem_read16(fs(), gd::fd::stage_progress), 80);
}

// The search call is made once the other three conditions hold: boss hp 0, progress of at least
// 256 and state 1. Its answer must then reach 4096, so 15 << 8 | 1 (3841) and 200 are refused
// while 0x7FFF is accepted.
TEST_F(GameLoopTest, BossTriggerNeedsAllFourConditions) {
    struct Case {
        uint16_t hp;
        int16_t progress;
        uint8_t state;
        uint16_t search;
        bool searched, triggers;
    };
    const Case cases[] = {
        {0, 256, 1, 16 << 8 | 3, true, true}, {0, 256, 1, 15 << 8 | 1, true, false}, {0, 256, 1, 200, true, false},
        {5, 256, 1, 16 << 8, false, false},   {0, 255, 1, 16 << 8, false, false},    {0, 256, 2, 16 << 8, false, false},
        {0, 300, 1, 0x7FFF, true, true},      {0, 256, 4, 16 << 8, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.hp) + " " + std::to_string(k.progress) + " " + std::to_string(k.state) + " " +
                     std::to_string(k.search));
        w = World{};
        w.free_slots = k.search;
        fset(gd::fd::key_scan, 0);
        fset(gd::fd::continues_left, 0);
        fset(gd::fd::play_state, k.state);
        mem_write16(fs(), BOSS_HP, k.hp);
        mem_write16(fs(), gd::fd::stage_progress, uint16_t(k.progress));
        // A value that the trigger does not write, so a change to 0 can be told from no change.
        mem_write8(dg(), gd::dg::song_number, 7);
        run();
        EXPECT_EQ(named("0A90_1B4E").size(), k.searched ? 1u : 0u);
        EXPECT_EQ(named("030C_002C").size(), k.triggers ? 1u : 0u);
        EXPECT_EQ(mem_read8(dg(), gd::dg::song_number), k.triggers ? 0 : 7);
        // The trigger sets the boss hp to 1, which by itself makes the first condition fail from
        // then on.
        EXPECT_EQ(mem_read16(fs(), BOSS_HP), k.triggers ? 1 : k.hp);
        // The warning shows in the same pass.
        EXPECT_EQ(texts(), k.triggers ? std::vector<std::string>{"Warning !!!"} : std::vector<std::string>{});
    }
}

// The song ends at the start of frame 2, yet that pass still shows the warning, hence three texts.
// In the same pass song 1 is started before the boss is set up.
TEST_F(GameLoopTest, WarningEndsIntoTheBossFightWhenItsSongHasEnded) {
    fset(gd::fd::play_state, 9);
    w.esc_at_frame = 4;
    w.on_call = [](const Call& c) {
        if (c.name == "0D24_0218" && c.frame == 2) fset(gd::fd::music_playing, 0);
    };
    run();
    EXPECT_EQ(texts(), std::vector<std::string>(3, "Warning !!!"));
    EXPECT_EQ(mem_read8(dg(), gd::dg::song_number), 1);
    const auto start = named("030C_002C"), boss = named("05FC_000A");
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(boss.size(), 1u);
    EXPECT_EQ(start[0]->frame, 2);
    // Both pointers refer into the same call vector, so comparing addresses compares the order of
    // the calls.
    EXPECT_LT(start[0], boss[0]);
    EXPECT_EQ(named("05FC_025C").size(), 1u);  // the boss moves from the next pass on
}

// State 5 advances the stage index and then acts on the new value. From 0xFF the byte wraps to 0,
// the start of a new game, and the score is cleared; from 2 it becomes 3 and the score is kept.
// From 5 it becomes 6 and the ending runs with no stage setup and no song.
TEST_F(GameLoopTest, NextStageStartsTheStageOrRunsTheEnding) {
    struct Case {
        uint8_t before;
        bool score_zeroed, ending;
    };
    const Case cases[] = {{0xFF, true, false}, {2, false, false}, {4, false, false}, {5, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.before));
        w = World{};
        w.esc_at_frame = 1;
        fset(gd::fd::key_scan, 0);
        fset(gd::fd::play_state, 5);
        fset(gd::fd::stage_index, k.before);
        mem_write32(fs(), gd::fd::score, 12345);
        run();
        EXPECT_EQ(fbyte(gd::fd::stage_index), uint8_t(k.before + 1));
        EXPECT_EQ(mem_read32(fs(), gd::fd::score), k.score_zeroed ? 0u : 12345u);
        std::vector<std::string> work;
        for (const Call& c : w.calls)
            if (c.name == "0EFF_000A" || c.name == "0000_27FF" || c.name == "04A4_0CCA" || c.name == "030C_002C")
                work.push_back(c.name + (c.name == "04A4_0CCA" ? std::to_string(c.args[0]) : ""));
        if (k.ending)
            EXPECT_EQ(work, (std::vector<std::string>{"0EFF_000A", "04A4_0CCA1"}));
        else
            EXPECT_EQ(work, (std::vector<std::string>{"0000_27FF", "04A4_0CCA0", "030C_002C", "04A4_0CCA1"}));
    }
}

// The ship moves by a fifth of the speed, rounded down, and the speed then grows by one up to 50.
// Starting at 3, the first two passes move it by 0 and the third by 1; at full speed it moves 10
// per pass.
TEST_F(GameLoopTest, StageClearGlidesTheShipAndLeadsToTheNextStage) {
    struct Case {
        uint8_t stage;
        const char* cut_scene;
    };
    const Case cases[] = {{0, nullptr}, {3, "05FC_15E2"}, {4, "05FC_1691"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.stage));
        w = World{};
        w.esc_at_frame = 60;
        fset(gd::fd::key_scan, 0);
        fset(gd::fd::play_state, 3);
        fset(gd::fd::stage_index, k.stage);
        fset(gd::fd::clear_speed, 3);
        fset(gd::fd::music_playing, 1);
        mem_write16(fs(), SHIP_X, 0);
        // Has one entry per pass up to esc_at_frame, so the frame number can index it directly.
        // The position is taken at "show", after the pass has moved the ship and before the frame
        // number advances.
        int xs[60] = {};
        w.on_call = [&xs](const Call& c) {
            if (c.name == "show") xs[c.frame] = int16_t(mem_read16(fs(), SHIP_X));
            if (c.name == "0D24_0218" && c.frame == 55) fset(gd::fd::music_playing, 0);
            // The stage start brings a playing song again. The intercepted song routine does not
            // set this flag itself.
            if (c.name == "0000_27FF") fset(gd::fd::music_playing, 1);
        };
        run();
        int x = 0, speed = 3;
        for (int f = 0; f < 56; ++f) {
            x += speed / 5;
            if (speed < 50) ++speed;
            // Stops at the first difference, because every later position would be off as well.
            ASSERT_EQ(xs[f], x) << f;
        }
        EXPECT_EQ(fbyte(gd::fd::clear_speed), 50);
        EXPECT_EQ(named("116B_091E").size(), 56u);
        EXPECT_EQ(named("116B_091E")[0]->args[0], 112);
        // Frame 56 starts the stage, which leaves the passes up to frame 59 to run in play.
        EXPECT_TRUE(named("0D81_00CE").size() >= 3);  // the ship moves again once the next stage plays
        std::vector<std::string> end;
        for (const Call& c : w.calls)
            if (c.frame == 55 && (c.name == "05FC_15E2" || c.name == "05FC_1691" || c.name == "04A4_0CCA"))
                end.push_back(c.name);
        std::vector<std::string> expected;
        if (k.cut_scene) expected.push_back(k.cut_scene);
        expected.push_back("04A4_0CCA");
        EXPECT_EQ(end, expected);
        EXPECT_EQ(fbyte(gd::fd::stage_index), k.stage + 1);  // the next frame started the next stage
    }
}

// Picks the shrink factor, the third argument, from the recorded calls; 16 is the smallest picture
// and 1 the full size.
std::vector<int> zooms(const std::vector<const Call*>& shrunk) {
    std::vector<int> v;
    for (const Call* c : shrunk) v.push_back(c->args[2]);
    return v;
}

// The factor falls by one per pass, from 16 in frame 0 to 2 in frame 14, and then stays at 1
// instead of reaching 0. The song's end in frame 19 finishes the game after that pass, long before
// the Esc set for frame 100.
TEST_F(GameLoopTest, GameOverPictureGrowsAndTheGameEndsWithItsSong) {
    fset(gd::fd::play_state, 4);
    fset(gd::fd::continues_left, 0);
    w.esc_at_frame = 100;
    w.on_call = [](const Call& c) {
        if (c.name == "0D24_0218" && c.frame == 19) fset(gd::fd::music_playing, 0);
    };
    run();
    std::vector<int> expected;
    for (int f = 0; f < 20; ++f) expected.push_back(f < 15 ? 16 - f : 1);
    const auto shrunk = named("shrunk");
    EXPECT_EQ(zooms(shrunk), expected);
    EXPECT_EQ(shrunk[0]->args[0], 160);
    EXPECT_EQ(shrunk[0]->args[1], 100);
    EXPECT_EQ(shrunk[0]->args[3], gd::sprite_record(gd::spr::GAME_OVER));
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(w.frame, 20);
}

// Yes leads through the same next-stage state as a cleared stage: the reset is called in frame 2,
// the stage start in frame 3, and the index ends at 3 again. The second half loses once more and
// answers no, which leaves the picture growing until the song ends.
TEST_F(GameLoopTest, ContinueYesRestartsTheStageAndNoRemovesThePrompt) {
    // Y in the third frame: the lost stage again, zoom back to 16 (15 shown next time).
    fset(gd::fd::play_state, 4);
    fset(gd::fd::continues_left, 2);
    fset(gd::fd::stage_index, 3);
    mem_write32(fs(), gd::fd::score, 999);
    w.esc_at_frame = 100;
    w.on_call = [](const Call& c) {
        // 0x15 and 0x31 are the keyboard's make codes for Y and N. The key is cleared in frame 3
        // so that the Y is not taken as an answer when state 4 returns.
        if (c.name == "0D24_0218" && c.frame == 2) fset(gd::fd::key_scan, 0x15);
        if (c.name == "0D24_0218" && c.frame == 3) fset(gd::fd::key_scan, 0);
        if (c.name == "0D24_0218" && c.frame == 5) fset(gd::fd::play_state, 4);  // the last life lost again
        if (c.name == "0D24_0218" && c.frame == 7) fset(gd::fd::key_scan, 0x31);
        if (c.name == "0D24_0218" && c.frame == 9) fset(gd::fd::music_playing, 0);
    };
    run();
    EXPECT_EQ(zooms(named("shrunk")), (std::vector<int>{16, 15, 14, 15, 14, 13, 12, 11}));
    const auto reset = named("0D81_0002");
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0]->frame, 2);
    EXPECT_EQ(named("0000_27FF").size(), 1u);
    EXPECT_EQ(named("0000_27FF")[0]->frame, 3);
    EXPECT_EQ(fbyte(gd::fd::stage_index), 3);
    EXPECT_EQ(mem_read32(fs(), gd::fd::score), 0u);
    // A count of 0 is what takes the prompt away after the no, as in a game that never had
    // continues.
    EXPECT_EQ(fbyte(gd::fd::continues_left), 0);
    // The prompt until N was answered in frame 7.
    std::vector<int> prompt_frames;
    for (const Call* c : named("116B_091E")) {
        EXPECT_EQ(c->text, "Continue? (Y/N)");
        EXPECT_EQ(c->args[0], 96);
        EXPECT_EQ(c->args[1], 70);
        prompt_frames.push_back(c->frame);
    }
    // The passes that receive an answer, 2 and 7, still draw the prompt, and frames 3 and 4 belong
    // to the restarted stage.
    EXPECT_EQ(prompt_frames, (std::vector<int>{0, 1, 2, 5, 6, 7}));
    EXPECT_EQ(w.frame, 10);
}

// Both events fall in one pass. The yes is handled, as the reset call shows, but the ended song
// decides the outcome: the loop leaves after this pass and no stage is started.
TEST_F(GameLoopTest, YesInTheFrameTheSongEndsStillLeaves) {
    fset(gd::fd::play_state, 4);
    fset(gd::fd::continues_left, 1);
    fset(gd::fd::key_scan, 0x15);
    fset(gd::fd::music_playing, 0);
    w.esc_at_frame = 100;
    run();
    EXPECT_EQ(w.frame, 1);
    EXPECT_EQ(named("0D81_0002").size(), 1u);
    EXPECT_TRUE(named("0000_27FF").empty());
}

}  // namespace
