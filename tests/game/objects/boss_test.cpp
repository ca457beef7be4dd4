// The boss: start per stage, hit, and the destruction that ends the stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "game/routines.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"
#include "support/machine.h"

namespace er = gd::enemy_rec;
namespace spr = gd::spr;

namespace {
// A logged call with its arguments as signed words, so that coordinates left of or above the
// screen compare as negative numbers.
struct Call {
    std::string name;
    std::vector<int16_t> args;
    bool operator==(const Call&) const = default;
};
// The test library finds this overload by the type of its argument and uses it when a comparison
// fails.
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.name << "(";
    for (int16_t a : c.args) *os << a << " ";
    *os << ")";
}
std::vector<Call> calls;
// State of the rand double. Tests copy it into a model to work out the rolls that the boss will
// draw.
uint32_t lcg;

uint16_t fs() { return recomp::seg(gd::FAR_DATA_REL); }

// The arguments are read first, because the return at the end pops the stack they are addressed
// from.
void log_call(CpuState* cpu, const char* name, int n) {
    Call c{name, {}};
    for (int i = 0; i < n; ++i) c.args.push_back(int16_t(recomp::arg(cpu, i)));
    calls.push_back(c);
    recomp::retf(cpu);
}
// The C library's rand: seed 1, seed = seed * 214013 + 2531011.
int16_t next_lcg(uint32_t& seed = lcg) {
    // Unsigned arithmetic wraps at 32 bits. From seed 1 the new seed is 2745024, and its upper
    // word gives 41 as the first roll.
    seed = seed * 214013u + 2531011u;
    return int16_t((seed >> 16) & 0x7FFF);
}
void rand_double(CpuState* cpu) {
    // Rolls are logged too, so the comparisons of whole logs also check how many were drawn and
    // where.
    calls.push_back({"rand", {}});
    cpu->AX = uint16_t(next_lcg());
    recomp::retf(cpu);
}
void escort(CpuState* cpu) { log_call(cpu, "escort", 3); }
void explosion(CpuState* cpu) {
    // The play state as the explosion sees it decides its sound.
    calls.push_back({"explosion",
                     {int16_t(recomp::arg(cpu, 0)), int16_t(recomp::arg(cpu, 1)), int16_t(recomp::arg(cpu, 2)),
                      int16_t(mem_read8(fs(), gd::fd::play_state))}});
    recomp::retf(cpu);
}
void page_copy(CpuState* cpu) { log_call(cpu, "page_copy", 0); }
// The tests read the arguments as direction, two further values, sprite, x, y and speed.
void bullet(CpuState* cpu) { log_call(cpu, "bullet", 7); }
// What the two finders report. Tests lower these numbers to make the slots scarce.
int free_bullets = 32, free_enemies = 16;
uint16_t hit_result = 0;
void bullet_finder(CpuState* cpu) {
    // The number of free slots goes into the high byte of AX and that number less one into the low
    // byte: 32 gives 0x201F. With none free the result is 200, whose high byte is 0.
    cpu->AX = free_bullets ? uint16_t(free_bullets << 8 | (free_bullets - 1)) : 200;
    recomp::retf(cpu);
}
void enemy_finder(CpuState* cpu) {
    cpu->AX = free_enemies ? uint16_t(free_enemies << 8 | (free_enemies - 1)) : 200;
    recomp::retf(cpu);
}
void hit_test(CpuState* cpu) {
    log_call(cpu, "hit", 7);
    // Setting AX after the logged return is in time, because the guest goes on only once this
    // double has ended.
    cpu->AX = hit_result;
}
void ship_hit(CpuState* cpu) { log_call(cpu, "ship_hit", 0); }
// Adds the draw page at the time of the call as a fourth value, so that a page switched just for
// this one blit can be seen.
void blit(CpuState* cpu) {
    calls.push_back({"blit",
                     {int16_t(recomp::arg(cpu, 0)), int16_t(recomp::arg(cpu, 1)), int16_t(recomp::arg(cpu, 2)),
                      int16_t(mem_read16(recomp::seg(gd::BLITTER_REL), gd::bl::draw_page_seg))}});
    recomp::retf(cpu);
}
// The song is passed in memory, not as an argument, so its number is taken at the moment of the
// call.
void start_song(CpuState* cpu) {
    calls.push_back({"start_song", {int16_t(mem_read8(recomp::seg(gd::DGROUP_REL), gd::dg::song_number))}});
    recomp::retf(cpu);
}

class BossTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        // Every test starts from the same roll sequence: 41, 18467, 6334, 26500.
        lcg = 1;
        register_double(native::rand.seg, native::rand.off, rand_double, "rand");
        register_double(0x0A90, 0x11DC, escort, "escort");
        register_double(0x05FC, 0x1492, explosion, "explosion");
        register_double(0x0E39, 0x0BF6, page_copy, "page_copy");
        register_double(0x030C, 0x002C, start_song, "start_song");
        register_double(0x078E, 0x2B20, bullet, "bullet");
        register_double(0x078E, 0x2592, bullet_finder, "bullet_finder");
        register_double(0x0A90, 0x1B4E, enemy_finder, "enemy_finder");
        register_double(0x0000, 0x2BB0, hit_test, "hit");
        register_double(0x0D81, 0x0562, ship_hit, "ship_hit");
        register_double(native::blit_sprite.seg, native::blit_sprite.off, blit, "blit");
        free_bullets = 32;
        free_enemies = 16;
        hit_result = 0;
        register_recompiled();
        // The limits are x 16 to 304 and y 8 to 180; the tests below derive their edge positions
        // from them.
        set_clip_window(16, 304, 8, 180);
        // State 2 is the one in which the boss acts here. A cleared stage goes to 3, and the
        // continue prompt uses 4.
        mem_write8(fs(), gd::fd::play_state, 2);
    }
    // Calls a routine of the boss's segment and checks that it leaves the stack as it found it.
    void run(uint16_t off) {
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x05FC, off);
        ASSERT_EQ(cpu.SP, sp);
    }
    void set_size(uint8_t sprite, uint16_t w, uint16_t h) {
        mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::width), w);
        mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::height), h);
    }
    // These accessors take a field offset within the enemy record and apply it to the boss's own
    // record. Words are read as signed, since speeds and positions can be negative.
    int16_t b16(uint16_t f) { return int16_t(mem_read16(fs(), uint16_t(gd::fd::boss + f))); }
    uint8_t b8(uint16_t f) { return mem_read8(fs(), uint16_t(gd::fd::boss + f)); }
    void set16(uint16_t f, int16_t v) { mem_write16(fs(), uint16_t(gd::fd::boss + f), uint16_t(v)); }
    void set8(uint16_t f, uint8_t v) { mem_write8(fs(), uint16_t(gd::fd::boss + f), v); }
    uint8_t state() { return mem_read8(fs(), gd::fd::play_state); }
};

// One stage's expected record. The rows are filled by position, and y comes last, after both
// speeds.
struct StartCase {
    uint8_t stage;
    int16_t hp, x, dx, dy, y;
    uint8_t type, param, vulnerable;
    std::vector<Call> escorts;
};
// Readable names for the cases in the test list.
void PrintTo(const StartCase& c, std::ostream* os) { *os << "stage " << int(c.stage); }

class BossStart : public BossTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(BossStart, FillsTheRecordFromTheStageRow) {
    const StartCase& c = GetParam();
    mem_write8(fs(), gd::fd::stage_index, c.stage);
    // Old values in the state, the vulnerable flag and the record have to give way to those of the
    // new boss.
    mem_write8(fs(), gd::fd::play_state, 9);
    mem_write8(fs(), gd::fd::boss_vulnerable, 7);
    set16(er::hp, 1);
    set8(er::age, 99);
    set8(er::flash, 1);
    set8(er::type, 9);
    set8(er::param, 0x55);  // kept where the stage does not set it
    run(0x000A);
    EXPECT_EQ(b16(er::hp), c.hp);
    EXPECT_EQ(b16(er::x), c.x);
    EXPECT_EQ(b16(er::dx), c.dx);
    EXPECT_EQ(b16(er::dy), c.dy);
    EXPECT_EQ(b16(er::y), c.y);
    EXPECT_EQ(b8(er::sprite), spr::BOSS + c.stage);
    EXPECT_EQ(b8(er::flash), 0);
    EXPECT_EQ(b8(er::age), 0);
    EXPECT_EQ(b8(er::type), c.type);
    EXPECT_EQ(b8(er::param), c.param);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), c.vulnerable);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(calls, c.escorts);
}

// A param of 0x55 in a row means that the start leaves the field alone; stages 1 and 2 set it, to
// 0 and 16. The stage number names each case.
INSTANTIATE_TEST_SUITE_P(
    Stages, BossStart,
    ::testing::Values(StartCase{0, 240, 380, -1, -1, 100, 0, 0x55, 1, {}},
                      StartCase{
                          1, 220, 380, -1, 1, 100, 1, 0, 0, {{"escort", {0x1B, 1, 0x12}}, {"escort", {0x1C, 1, 0x12}}}},
                      StartCase{2, 200, 264, 0, 3, 100, gd::boss::SHRUNK_PHASES, 16, 0, {}},
                      StartCase{3, 180, 380, -3, 2, 100, 0, 0x55, 1, {}},
                      StartCase{4, 340, 410, -10, 0, 100, 0, 0x55, 0, {}},
                      StartCase{5, 200, 380, -1, 5, 60, 0, 0x55, 0, {{"escort", {0x25, 1, 0x13}}}}),
    [](const auto& info) { return "stage" + std::to_string(info.param.stage); });

// A hit with the hit points left before it and the motion and age expected afterwards.
struct HitCase {
    const char* what;
    uint8_t stage;
    int16_t hp;
    int16_t want_hp, want_dx, want_dy;
    uint8_t want_age;
};
void PrintTo(const HitCase& c, std::ostream* os) { *os << c.what; }

class BossHit : public BossTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(BossHit, ScoresFlashesAndWrecksAtZero) {
    const HitCase& c = GetParam();
    mem_write8(fs(), gd::fd::stage_index, c.stage);
    // 0xFFC0 plus 100 is 0x10024, so an addition to the low word alone would fail.
    mem_write32(fs(), gd::fd::score, 0x0000FFC0);  // the carry crosses into the high word
    set16(er::hp, c.hp);
    // Speed and age start at values that a wreck replaces, so a boss that is still alive has to
    // show them unchanged.
    set16(er::dx, -10);
    set16(er::dy, 0);
    set8(er::age, 17);
    run(0x156C);
    EXPECT_EQ(mem_read32(fs(), gd::fd::score), 0x0000FFC0u + 100);
    EXPECT_EQ(b8(er::flash), 1);
    EXPECT_EQ(b16(er::hp), c.want_hp);
    EXPECT_EQ(b16(er::dx), c.want_dx);
    EXPECT_EQ(b16(er::dy), c.want_dy);
    EXPECT_EQ(b8(er::age), c.want_age);
    // The hit marks the wreck but spawns nothing; the explosions come from the destruction routine
    // in later frames.
    EXPECT_TRUE(calls.empty());
}

// The routine does not take off hit points itself: 1 stays 1, while 0 and below become WRECK. A
// wreck normally gets speed -1, 2 and age 0; the stationary stage resets the age alone. Cases are
// named by index because the descriptions contain spaces, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(Cases, BossHit,
                         ::testing::Values(HitCase{"alive", 0, 1, 1, -10, 0, 17},
                                           HitCase{"zero", 0, 0, gd::hp::WRECK, -1, 2, 0},
                                           HitCase{"below zero", 3, -7, gd::hp::WRECK, -1, 2, 0},
                                           HitCase{"stationary stage keeps still", 4, 0, gd::hp::WRECK, -10, 0, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

class BossWreck : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        // Sprites 16 and 20 are the bosses of stages 0 and 4, the two that these tests wreck.
        set_size(16, 60, 40);  // w/2 30, w/4 15, h/2 20, h/5 8
        set_size(20, 61, 41);  // odd sizes: w/2 30, w/4 15, h/2 20, h/5 8
        set_size(spr::SHIP_LEVEL, 32, 20);
        mem_write8(fs(), uint16_t(gd::fd::player_ship + gd::ship::sprite), spr::SHIP_LEVEL);
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::x), 150);
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::y), 40);
    }
    // Sets up a boss that is already a wreck, at the start of its destruction. The type is 3 so
    // that a test can see it cleared at the end.
    void wreck(uint8_t stage, int16_t x, int16_t y, int16_t dx, int16_t dy) {
        mem_write8(fs(), gd::fd::stage_index, stage);
        set8(er::sprite, uint8_t(spr::BOSS + stage));
        set16(er::hp, gd::hp::WRECK);
        set8(er::age, 0);
        set8(er::type, 3);
        set16(er::x, x);
        set16(er::y, y);
        set16(er::dx, dx);
        set16(er::dy, dy);
    }
    // The explosion a frame spawns, drawn from the next two rand values.
    Call expected(int16_t x, int16_t y, bool large, uint8_t state_then = 2) {
        // The order of these two lines matters, as the first roll belongs to y and the second to
        // x. With rolls 41 and 18467 and a small explosion at 200, 100, y is 80 + 41 % 41 = 80 and
        // x is 185 + 18467 % 46 = 206. Small ones spread from 15 left to 30 right of the centre,
        // large ones 30 to either side.
        const int16_t ey = int16_t(y - 20 + next_lcg() % 41);
        const int16_t ex = large ? int16_t(x - 30 + next_lcg() % 61) : int16_t(x - 15 + next_lcg() % 46);
        return {"explosion", {ex, ey, int16_t(large ? spr::LARGE_EXPLOSION : spr::EXPLOSION), state_then}};
    }
};

TEST_F(BossWreck, SinksWithExplosionsUntilBelowTheWindowThenClearsTheStage) {
    wreck(0, 200, 100, -1, 2);
    // Starts at the seed that SetUp gives the double, and then follows the boss roll by roll.
    uint32_t model = 1;
    std::vector<Call> want;
    int16_t x = 200, y = 100;
    int frames = 0;
    // The bound keeps a destruction that never finishes from hanging the test.
    while (b16(er::hp) != 0 && frames < 200) {
        // expected draws from lcg, so the model is swapped in for the prediction and the real
        // state put back before the boss runs. Otherwise the boss would draw later rolls than
        // those predicted.
        const uint32_t saved = lcg;
        lcg = model;
        want.push_back({"rand", {}});
        want.push_back({"rand", {}});
        // Explosions turn large once y + 8 passes 180: at y 172 the sum is exactly 180 and still
        // small, at 174 it is large.
        want.push_back(expected(x, y, y + 8 > 180));
        model = lcg;
        lcg = saved;
        // The song starts in the frame that finds the top edge below the window. At y 200 the edge
        // is exactly 180 and the wreck sinks on; at 202 it is over.
        if (y - 20 > 180) want.push_back({"start_song", {2}});
        run(0x0F08);
        ++frames;
        // The expected position moves after the call, because the explosion is placed before the
        // boss moves.
        x = int16_t(x - 1);
        y = int16_t(y + 2);
        ASSERT_EQ(b16(er::x), x);
        ASSERT_EQ(b16(er::y), y);
        // The last frame clears hp and changes the state, so these two checks hold only until
        // then.
        if (b16(er::hp) != 0) {
            ASSERT_EQ(state(), 2);
            ASSERT_EQ(b8(er::age), uint8_t(frames));
        }
    }
    // The top edge passes y1 = 180 when y reaches 202: 52 frames from y 100.
    EXPECT_EQ(frames, 52);
    EXPECT_EQ(calls, want);
    EXPECT_EQ(b8(er::type), 0);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(mem_read8(fs(), gd::fd::clear_speed), 3);
    EXPECT_EQ(mem_read8(recomp::seg(gd::DGROUP_REL), gd::dg::song_number), 2);
    // The ship is put one sprite width, 32, left of the window's edge at 16, which gives x -16.
    EXPECT_EQ(int16_t(mem_read16(fs(), uint16_t(gd::fd::player_ship + gd::ship::x))), 16 - 32);
    EXPECT_EQ(int16_t(mem_read16(fs(), uint16_t(gd::fd::player_ship + gd::ship::y))), 100);
}

// This wreck does not move, so its age ends the sequence instead of its position.
TEST_F(BossWreck, StationaryStageEndsAfter56FramesWithThePageCopyBeforeTheSong) {
    wreck(4, 150, 100, 0, 0);
    uint32_t model = 1;
    for (int frame = 0; frame < 56; ++frame) {
        // Clearing for each frame leaves the last frame's calls for the comparison after the loop.
        calls.clear();
        const uint32_t saved = lcg;
        lcg = model;
        // Large explosions begin with frame 46, the forty-seventh, and make up the last ten.
        const Call want = expected(150, 100, frame > 45);
        model = lcg;
        lcg = saved;
        run(0x0F08);
        // Two rolls and the explosion have to be there before calls[2] is read.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[2], want) << "frame " << frame;
        // Frame 55 is the last and clears hp, which is checked after the loop.
        if (frame < 55) {
            ASSERT_EQ(b16(er::hp), gd::hp::WRECK) << "frame " << frame;
        }
    }
    EXPECT_EQ(std::vector<Call>(calls.begin() + 3, calls.end()),
              (std::vector<Call>{{"page_copy", {}}, {"start_song", {2}}}));
    EXPECT_EQ(b16(er::hp), 0);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(b16(er::x), 150);
    EXPECT_EQ(b16(er::y), 100);
}

TEST_F(BossWreck, StandsStillDuringTheContinuePrompt) {
    wreck(0, 200, 100, -1, 2);
    set8(er::age, 12);
    // State 4 is the continue prompt: no roll, no explosion, no ageing and no movement.
    mem_write8(fs(), gd::fd::play_state, 4);
    run(0x0F08);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(b8(er::age), 12);
    EXPECT_EQ(b16(er::x), 200);
    EXPECT_EQ(b16(er::y), 100);
    EXPECT_EQ(b16(er::hp), gd::hp::WRECK);
}

TEST_F(BossWreck, AWreckAboveTheScreenRunsTheWholeSequence) {
    // At y -30 the lower edge is at -10, so the whole sprite is above the screen, yet two rolls
    // and an explosion still happen.
    wreck(0, 200, -30, -1, 2);
    run(0x0F08);
    EXPECT_EQ(b16(er::hp), gd::hp::WRECK);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(calls.size(), 3u);
}

class BossUpdate : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        // Covers stages 0 to 5 and index 6, which tests use for a boss without phases.
        for (int s = 16; s < 23; ++s) set_size(uint8_t(s), 60, 40);  // hw 30, hh 20
        set_size(spr::SHIP_LEVEL, 32, 20);
        ship(spr::SHIP_LEVEL, 0, 20, 100);  // far from the boss, shield 0: no ram test
    }
    void ship(uint8_t sprite, int16_t shield, int16_t x, int16_t y) {
        mem_write8(fs(), uint16_t(gd::fd::player_ship + gd::ship::sprite), sprite);
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::shield), uint16_t(shield));
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::x), uint16_t(x));
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::y), uint16_t(y));
    }
    // Places a living boss with 100 hit points. The vulnerable flag is left alone, so tests that
    // check it have to set it first.
    void boss(uint8_t stage, uint8_t phase, int16_t x, int16_t y, int16_t dx, int16_t dy, uint8_t age = 0,
              uint8_t param = 0) {
        mem_write8(fs(), gd::fd::stage_index, stage);
        set8(er::sprite, uint8_t(spr::BOSS + stage));
        set16(er::hp, 100);
        set8(er::type, phase);
        set8(er::param, param);
        set8(er::age, age);
        set16(er::x, x);
        set16(er::y, y);
        set16(er::dx, dx);
        set16(er::dy, dy);
    }
    // Picks the shots out of the log, where rolls, waves and hit tests stand between them.
    std::vector<Call> bullets() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == "bullet") out.push_back(c);
        return out;
    }
    // A waiting phase holds the age at 0 while at most 29 bullet slots are
    // free and hands over to the fans once 30 are, without firing.
    void waits_for_room(uint8_t waiting, uint8_t fans) {
        // The log has to be empty on entry. The finders do not write to it, so it stays empty
        // unless the boss fires or rolls.
        free_bullets = 29;
        run(0x025C);
        EXPECT_EQ(b8(er::type), waiting);
        EXPECT_EQ(b8(er::age), 0);
        free_bullets = 30;
        run(0x025C);
        EXPECT_EQ(b8(er::type), fans);
        EXPECT_TRUE(calls.empty());
    }
    // A fan of seven bullets 10 pixels apart from top_y down, each drawing
    // its speed (2 to 6) from the rand model and, with a jitter, then its
    // offset (-8 to 8).
    static std::vector<Call> fan(uint32_t& model, int16_t sprite, int16_t x, int top_y, bool jitter) {
        const int16_t dirs[7] = {6, 5, 4, 4, 4, 3, 2};
        std::vector<Call> out;
        for (int k = 0; k < 7; ++k) {
            // Each bullet takes its speed before its offset. Rolls 41 and 18467 give speed 41 % 5
            // + 2 = 3 and offset 18467 % 17 - 8 = -3. Without jitter only one roll is used, so a
            // wrong flag shifts the values that follow.
            const int16_t speed = int16_t(next_lcg(model) % 5 + 2);
            const int offset = jitter ? next_lcg(model) % 17 - 8 : 0;
            out.push_back({"bullet", {dirs[k], 2, 1, sprite, x, int16_t(top_y + 10 * k + offset), speed}});
        }
        return out;
    }
};

struct BounceCase {
    int16_t y, dy, want_y, want_dy;
};

// The turn comes strictly past a limit and does not pull the boss back: 21 - 2 = 19 is above 20
// and turns, 22 - 2 = 20 does not. At the bottom 181 turns and 180 does not. A boss outside but
// moving inwards, 19 to 21, keeps its direction.
TEST_F(BossUpdate, BouncesBetweenHalfHeightAndTheFixedScreenBottom) {
    // Stage index 6 runs no phases; clip y1 is 180 but the bottom limit is 200 - hh = 180 + 0.
    for (const BounceCase& c : {BounceCase{21, -2, 19, 2}, BounceCase{22, -2, 20, -2}, BounceCase{178, 3, 181, -3},
                                BounceCase{177, 3, 180, 3}, BounceCase{19, 2, 21, 2}}) {
        boss(6, 0, 200, c.y, 1, c.dy, 255);
        run(0x025C);
        EXPECT_EQ(b16(er::y), c.want_y) << c.y;
        EXPECT_EQ(b16(er::dy), c.want_dy) << c.y;
        EXPECT_EQ(b16(er::x), 201);
        EXPECT_EQ(b8(er::age), 0);  // wraps
    }
    set_size(22, 60, 20);  // hh 10: the limit follows the sprite, not the clip window
    // With half height 10 the limit is 190, and 188 + 3 = 191 passes it.
    boss(6, 0, 200, 188, 0, 3);
    set8(er::sprite, 22);
    run(0x025C);
    EXPECT_EQ(b16(er::dy), -3);
    EXPECT_TRUE(calls.empty());
}

TEST_F(BossUpdate, NoBossDoesNothingAndAWreckRunsTheDestruction) {
    boss(0, 0, 200, 100, -1, 2);
    // With hp 0 there is no boss: it neither moves nor fires.
    set16(er::hp, 0);
    run(0x025C);
    EXPECT_EQ(b16(er::x), 200);
    EXPECT_TRUE(calls.empty());
    set16(er::hp, gd::hp::WRECK);
    // The update hands a wreck on to the destruction routine, seen here as two rolls, an
    // explosion, one step of movement and one of age.
    run(0x025C);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].name, "explosion");
    EXPECT_EQ(b8(er::age), 1);
    EXPECT_EQ(b16(er::x), 199);
}

TEST_F(BossUpdate, StageZeroFiresEverySeventhFrameAndChasesTheShip) {
    // Age 6 becomes 7 in the first frame, which fires and sets the age back to 0. The three small
    // shots leave from 290 = 320 - 30, the left edge before the move in x, but from y 99, after
    // the move in y.
    boss(0, 0, 320, 100, -1, -1, 6);
    ship(spr::SHIP_LEVEL, 0, 20, 150);
    run(0x025C);  // x 319, right edge 349: dx kept; ship far left: dy stays -1
    EXPECT_EQ(b16(er::dx), -1);
    EXPECT_EQ(b16(er::dy), -1);
    EXPECT_EQ(bullets(), (std::vector<Call>{{"bullet", {3, 1, 1, spr::SMALL_SHOT, 290, 99, 1}},
                                            {"bullet", {4, 1, 1, spr::SMALL_SHOT, 290, 99, 1}},
                                            {"bullet", {5, 1, 1, spr::SMALL_SHOT, 290, 99, 1}},
                                            {"bullet", {4, 10, 0, spr::HEAVY_SHOT, 309, 129, 7}}}));
    EXPECT_EQ(b8(er::age), 0);
    calls.clear();
    ship(spr::SHIP_LEVEL, 0, 280, 150);  // 318 - 280 - 30 = 8 < 20: chase downwards
    run(0x025C);
    EXPECT_EQ(b16(er::dy), 16);
    EXPECT_TRUE(bullets().empty());
    // With the ship far to the left again the chase ends: dy falls from 16 to 1 and stays
    // downward.
    ship(spr::SHIP_LEVEL, 0, 20, 150);
    run(0x025C);
    EXPECT_EQ(b16(er::dy), 1);
    // The boss moves to 288, so its right edge at 318 has come into the screen and it stops. At
    // 349 in the first frame it kept its speed.
    set16(er::x, 289);
    run(0x025C);
    EXPECT_EQ(b16(er::dx), 0);
}

TEST_F(BossUpdate, StageOneWavesAndVolleys) {
    boss(1, 1, 380, 100, -1, 1);
    mem_write8(fs(), gd::fd::boss_vulnerable, 0);
    // One of the 16 slots taken means an escort is still alive, so the boss fires its volley but
    // sends no new wave.
    free_enemies = 15;
    run(0x025C);  // another enemy alive: no wave
    EXPECT_EQ(b8(er::param), 0);
    EXPECT_EQ(bullets().size(), 3u);
    EXPECT_EQ(bullets()[0], (Call{"bullet", {3, 1, 0, spr::ROUND_SHOT, 350, 101, 4}}));
    free_enemies = 16;
    // With 27 bullet slots free the volley is held back, while the wave does not depend on them.
    free_bullets = 27;
    calls.clear();
    run(0x025C);
    EXPECT_EQ(calls[0], (Call{"escort", {0x1B, 1, 0x12}}));
    EXPECT_EQ(calls[1], (Call{"escort", {0x1C, 1, 0x12}}));
    EXPECT_TRUE(bullets().empty());
    EXPECT_EQ(b8(er::param), 1);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), 0);
    // param counts the waves sent; the second one makes the boss vulnerable.
    run(0x025C);
    EXPECT_EQ(b8(er::param), 2);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), 1);
    set16(er::x, 291);  // moves to 290 = 320 - hw
    run(0x025C);
    EXPECT_EQ(b16(er::dx), 0);
}

TEST_F(BossUpdate, StageTwoGrowsFiresFansAndShrinks) {
    boss(2, gd::boss::SHRUNK_PHASES, 264, 100, 0, 0, 0, 16);
    mem_write8(fs(), gd::fd::boss_vulnerable, 0);
    // param falls from 16 by one a frame and reaches 1 after 15; the sixteenth frame opens the
    // firing phase and makes the boss vulnerable.
    for (int i = 0; i < 15; ++i) run(0x025C);
    EXPECT_EQ(b8(er::param), 1);
    EXPECT_EQ(b8(er::type), 4);
    run(0x025C);
    EXPECT_EQ(b8(er::type), 0);
    EXPECT_EQ(b8(er::age), 0);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), 1);
    calls.clear();
    // Copied before the call, so that the copy replays the rolls the boss is about to draw.
    uint32_t model = lcg;
    run(0x025C);  // age 1: a fan with speeds from rand
    std::vector<Call> want;
    const int dirs[7] = {6, 5, 4, 4, 4, 3, 2};
    for (int k = 0; k < 7; ++k)
        want.push_back({"bullet",
                        {int16_t(dirs[k]), 2, 1, spr::ROUND_SHOT, 264, int16_t(100 + 10 * (k - 3)),
                         int16_t(next_lcg(model) % 5 + 2)}});
    EXPECT_EQ(bullets(), want);
    // The fan compared above is the first of the thirteen.
    int fans = 1;
    while (b8(er::type) == 0) {
        calls.clear();
        run(0x025C);
        fans += bullets().empty() ? 0 : 1;
    }
    EXPECT_EQ(fans, 13);
    EXPECT_EQ(b8(er::type), 5);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), 0);
    // The reverse of the growth: param climbs from 1 to 16 in 15 frames, and one more frame leads
    // back to phase 4, from which the cycle starts again.
    for (int i = 0; i < 15; ++i) run(0x025C);
    EXPECT_EQ(b8(er::param), 16);
    EXPECT_EQ(b8(er::type), 5);
    run(0x025C);
    EXPECT_EQ(b8(er::type), 4);
}

TEST_F(BossUpdate, StageThreeRingsAndTeleport) {
    boss(3, 1, 121, 100, -4, 0, 0);
    // Exactly enough for this frame, 16 ring shots and one aimed ahead.
    free_bullets = 17;
    uint32_t model = lcg;
    run(0x025C);  // x 117, left edge 87 < 90: jump to hw + 160
    // The loop below indexes these shots, so a short list has to stop the test here.
    ASSERT_EQ(bullets().size(), 17u);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(bullets()[size_t(k)],
                  (Call{"bullet", {int16_t(k), 2, 0, spr::RING_SHOT, 117, 100, int16_t(next_lcg(model) % 5 + 2)}}));
    EXPECT_EQ(bullets()[16], (Call{"bullet", {4, 1, 1, spr::ROUND_SHOT, 91, 100, 4}}));
    // The ring was fired around x 117, so the jump to 30 + 160 = 190 comes after the shots.
    EXPECT_EQ(b16(er::x), 190);
    EXPECT_EQ(b8(er::type), 2);
    EXPECT_EQ(b16(er::dx), 4);
    // Starting 4 pixels short puts the right edge exactly on the limit of 334 after one move, and
    // the phase changes only once the edge is past it.
    free_bullets = 16;
    set16(er::x, 300);
    calls.clear();
    run(0x025C);  // 304 + 30 > 304 + 30? no
    EXPECT_EQ(b8(er::type), 2);
    run(0x025C);  // 308 + 30 > 334
    EXPECT_EQ(b16(er::x), 319);
    EXPECT_EQ(b8(er::type), 0);
    EXPECT_EQ(b16(er::dx), 0);
    EXPECT_TRUE(bullets().empty());
    // The pause lasts twenty frames after the turn, and the twenty-first sends the boss left
    // again.
    for (int i = 0; i < 20; ++i) run(0x025C);
    EXPECT_EQ(b8(er::type), 0);
    run(0x025C);
    EXPECT_EQ(b8(er::type), 1);
    EXPECT_EQ(b16(er::dx), -4);
}

TEST_F(BossUpdate, StageFourDrawsItselfIntoTheHiddenPageOnceWhenItStops) {
    const uint16_t bs = recomp::seg(gd::BLITTER_REL);
    // A page other than the one drawn into, so the check below shows that the boss restores the
    // former value instead of writing a fixed one.
    mem_write16(bs, gd::bl::draw_page_seg, 0xA400);
    boss(4, 0, 345, 100, -10, 0);
    mem_write8(fs(), gd::fd::boss_vulnerable, 0);
    run(0x025C);  // 335 + 30 = 365: not yet inside x1 = 304
    EXPECT_TRUE(calls.empty());
    // The boss stops once its right edge is left of 304; the blit shows the position after the
    // move.
    set16(er::x, 283);
    run(0x025C);  // 273 + 30 = 303 < 304
    EXPECT_EQ(calls, (std::vector<Call>{{"blit",
                                         {273, 100, int16_t(gd::sprite_record(spr::BOSS + gd::boss::STATIONARY_STAGE)),
                                          int16_t(0xA800)}}}));
    EXPECT_EQ(mem_read16(bs, gd::bl::draw_page_seg), 0xA400);
    EXPECT_EQ(b8(er::type), 3);
    EXPECT_EQ(b16(er::dx), 0);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), 1);
    calls.clear();
    run(0x025C);
    EXPECT_EQ(calls.size(), 1u);  // one rand for the edge burst, no blit
    EXPECT_EQ(calls[0].name, "rand");
}

TEST_F(BossUpdate, StageFourEdgeBurstsOnLowRolls) {
    // rand 41 -> r 42; 18467 -> 68; 6334 -> 35; 26500 -> 1: the fourth frame bursts.
    boss(4, 3, 150, 100, 0, 0, 0);
    ship(spr::SHIP_LEVEL, 0, 40, -7);
    // The roll is used modulo 100 plus 1. The first three results lie above the threshold and fire
    // nothing, so all four shots belong to the fourth frame.
    for (int i = 0; i < 4; ++i) run(0x025C);
    // -168 / 10 is -16 because C drops the fraction towards zero; rounding down would give -17.
    // Two shots therefore leave from x 24 and two from 33, at the window's bottom 180 and top 8.
    const int a = (24 * -7) / 10;  // -16, truncating
    EXPECT_EQ(bullets(), (std::vector<Call>{{"bullet", {5, 3, 0, spr::EDGE_SHOT, int16_t(40 + a), 180, 3}},
                                            {"bullet", {6, 3, 0, spr::EDGE_SHOT, 33, 180, 3}},
                                            {"bullet", {3, 3, 0, spr::EDGE_SHOT, int16_t(40 + a), 8, 3}},
                                            {"bullet", {2, 3, 0, spr::EDGE_SHOT, 33, 8, 3}}}));
}

TEST_F(BossUpdate, StageFourWaitsForFreeBulletsThenFiresJitteredFans) {
    // The age starts at 5 so that the wait has to set it back to 0.
    boss(4, 1, 150, 100, 0, 0, 5);
    waits_for_room(1, 2);
    // Odd ages fire; the fan after age 24 ends the phase.
    uint32_t model = lcg;
    int fans = 0;
    while (b8(er::type) == 2) {
        calls.clear();
        run(0x025C);
        std::vector<Call> want;
        // The last fan comes at age 25, but the phase change sets the age to 0, which looks even;
        // the type tells that frame apart. Ages 1, 3 up to 25 make thirteen fans.
        if (b8(er::age) % 2 == 1 || b8(er::type) == 3) {
            ++fans;
            want = fan(model, spr::SPARK_SHOT, 150, 70, true);
        }
        // In frames without a fan the list has to be empty. The model is not advanced then, so an
        // extra roll by the boss would spoil the next comparison.
        EXPECT_EQ(bullets(), want) << "fan " << fans;
    }
    EXPECT_EQ(fans, 13);
    EXPECT_EQ(b8(er::type), 3);
    EXPECT_EQ(b8(er::age), 0);
}

TEST_F(BossUpdate, StageFiveBigShotsThenAPhaseFromRand) {
    // The boss stops, and turns vulnerable, once x + 30 + 40 < 320.
    boss(5, 0, 252, 100, -1, 0);
    mem_write8(fs(), gd::fd::boss_vulnerable, 0);
    // From 252 the boss reaches 250, where 250 + 70 is exactly 320, and goes on; at 249 it stops
    // and stays.
    const std::vector<int16_t> xs = {251, 250, 249, 249};
    const std::vector<int16_t> dxs = {-1, -1, 0, 0};
    for (size_t i = 0; i < xs.size(); ++i) {
        run(0x025C);
        EXPECT_EQ(b16(er::x), xs[i]) << i;
        EXPECT_EQ(b16(er::dx), dxs[i]) << i;
        EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), i < 2 ? 0 : 1) << i;
    }
    // No roll is drawn between this copy and age 11, so the first one after it chooses between
    // phases 1 and 2.
    uint32_t model = lcg;
    for (int age = 5; age <= 10; ++age) run(0x025C);
    EXPECT_EQ(b8(er::type), 0);
    run(0x025C);  // age 11
    EXPECT_EQ(b8(er::type), next_lcg(model) % 2 + 1);
    EXPECT_EQ(b8(er::age), 0);
    // At ages 1 and 7, from the left edge before the move, 44 below the centre.
    EXPECT_EQ(bullets(), (std::vector<Call>{{"bullet", {4, 30, 7, spr::BIG_SHOT, 222, 144, 13}},
                                            {"bullet", {4, 30, 7, spr::BIG_SHOT, 219, 144, 13}}}));
}

TEST_F(BossUpdate, StageFiveShakesAndFiresFromBelowItsEdge) {
    boss(5, 1, 200, 100, 0, 0);
    // Worked by hand: the move, dx 0 left of 250, dx 3 left of 230, then
    // the shake of the age.
    const int16_t xs[11] = {192, 191, 194, 201, 216, 227, 234, 234, 230, 218, 210};
    const int16_t dxs[11] = {3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 3};
    for (int f = 0; f < 11; ++f) {
        run(0x025C);
        EXPECT_EQ(b16(er::x), xs[f]) << "frame " << f + 1;
        EXPECT_EQ(b16(er::dx), dxs[f]) << "frame " << f + 1;
    }
    // The eleventh frame ends the shaking and returns to the big shots of phase 0.
    EXPECT_EQ(b8(er::type), 0);
    EXPECT_EQ(b8(er::age), 0);
    // Ages 1, 5 and 9: 8 left of the left edge before the move.
    EXPECT_EQ(bullets(), (std::vector<Call>{{"bullet", {4, 30, 8, spr::SHAKE_SHOT, 162, 100, 6}},
                                            {"bullet", {4, 30, 8, spr::SHAKE_SHOT, 163, 100, 6}},
                                            {"bullet", {4, 30, 8, spr::SHAKE_SHOT, 196, 100, 6}}}));
}

TEST_F(BossUpdate, StageFiveFansDownwardFromItsCentreLine) {
    boss(5, 2, 200, 60, 0, 0, 9);
    waits_for_room(2, 3);
    // From the left edge, at ages 1, 5, ... 25; after the last a phase from rand.
    uint32_t model = lcg;
    int fans = 0;
    for (int age = 1; age <= 25; ++age) {
        calls.clear();
        run(0x025C);
        std::vector<Call> want;
        // True for ages 1, 5, 9, 13, 17, 21 and 25, seven fans in all.
        if (age % 4 == 1) {
            ++fans;
            // The top bullet starts at the boss's own y of 60 and the lowest at 120. The fans are
            // not jittered, so each takes seven rolls.
            want = fan(model, spr::ROUND_SHOT, 170, 60, false);
        }
        EXPECT_EQ(bullets(), want) << "age " << age;
        // At age 25 the phase has already changed, to one that the next roll picks.
        if (age < 25) {
            EXPECT_EQ(b8(er::type), 3) << "age " << age;
        }
    }
    EXPECT_EQ(fans, 7);
    // This is the roll after the 49 used by the fans, and it gives phase 0 or 1.
    EXPECT_EQ(b8(er::type), next_lcg(model) % 2);
    EXPECT_EQ(b8(er::age), 0);
}

TEST_F(BossUpdate, RamScoresFlashesAndCostsAShieldPointOncePerFrame) {
    boss(0, 0, 200, 100, 0, 0);
    mem_write32(fs(), gd::fd::score, 0);
    ship(spr::SHIP_LEVEL, 5, 190, 100);
    hit_result = 1;
    run(0x025C);
    // One hit test and one ship hit, with nothing repeated. The test gets the ship's sprite and
    // position before the boss's in each pair.
    EXPECT_EQ(calls,
              (std::vector<Call>{{"hit", {spr::SHIP_LEVEL, spr::BOSS, 190, 100, 200, 100, 4}}, {"ship_hit", {}}}));
    EXPECT_EQ(mem_read32(fs(), gd::fd::score), 100u);
    EXPECT_EQ(b8(er::flash), 1);
    // Ramming scores and flashes like a shot but takes no hit points from the boss.
    EXPECT_EQ(b16(er::hp), 100);
    struct NoRam {
        int16_t shield;
        uint8_t phase;
        uint16_t hit;
    };
    // Each row breaks one condition for a ram: no shield, a spent ship, a test result other than
    // 1, and a shrunk boss.
    for (const NoRam& c :
         {NoRam{0, 0, 1}, NoRam{gd::hp::SPENT, 0, 1}, NoRam{5, 0, 2}, NoRam{5, gd::boss::SHRUNK_PHASES, 1}}) {
        calls.clear();
        boss(6, c.phase, 200, 100, 0, 0);
        ship(spr::SHIP_LEVEL, c.shield, 190, 100);
        hit_result = c.hit;
        run(0x025C);
        // Counts ship hits alone, so it does not matter whether a case was turned down before or
        // after the hit test.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& k) { return k.name == "ship_hit"; }), 0)
            << c.shield << " " << int(c.phase) << " " << c.hit;
    }
}
}  // namespace
