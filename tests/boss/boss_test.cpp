// The boss: start per stage, hit, and the destruction that ends the stage.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "game/routines.h"
#include "game/services/game_data.h"
#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"
#include "support/machine.h"

namespace er = gd::enemy_rec;

namespace {
// One logged call to a double. Equality compares the name and the whole argument list, so
// comparing two vectors of these checks the order, the arguments and the absence of extra calls at
// once.
struct Call {
    std::string name;
    std::vector<int16_t> args;
    bool operator==(const Call&) const = default;
};
// The doubles are plain functions without access to the fixture, so the log and the generator
// state are globals. SetUp resets both before each test.
std::vector<Call> calls;
uint32_t lcg;

uint16_t fs() { return recomp::seg(gd::FAR_DATA_REL); }

// Logs the first n word arguments as signed values, so off-screen coordinates compare as negative
// numbers. The double must do the far return itself, as the routine it replaces would.
void log_call(CpuState* cpu, const char* name, int n) {
    Call c{name, {}};
    for (int i = 0; i < n; ++i) c.args.push_back(int16_t(recomp::arg(cpu, i)));
    calls.push_back(c);
    recomp::retf(cpu);
}
// The C library's rand: seed 1, seed = seed * 214013 + 2531011.
int16_t next_lcg() {
    // Unsigned arithmetic wraps modulo 2^32, and the result is bits 16 to 30, so it is never
    // negative. From seed 1 the first state is 2745024, which gives 41.
    lcg = lcg * 214013u + 2531011u;
    return int16_t((lcg >> 16) & 0x7FFF);
}
void rand_double(CpuState* cpu) {
    calls.push_back({"rand", {}});
    cpu->AX = uint16_t(next_lcg());
    recomp::retf(cpu);
}
void escort(CpuState* cpu) { log_call(cpu, "escort", 3); }
// The fourth logged value is not an argument but the play state at the moment of the call, so a
// routine that changed the state too early would fail the comparison.
void explosion(CpuState* cpu) {
    // The play state as the explosion sees it decides its sound.
    calls.push_back({"explosion", {int16_t(recomp::arg(cpu, 0)), int16_t(recomp::arg(cpu, 1)),
                                   int16_t(recomp::arg(cpu, 2)), int16_t(mem_read8(fs(), gd::fd::play_state))}});
    recomp::retf(cpu);
}
void page_copy(CpuState* cpu) { log_call(cpu, "page_copy", 0); }
// Logs the song number found in memory at the call, which shows that the routine stored it before
// starting the song.
void start_song(CpuState* cpu) {
    calls.push_back({"start_song", {int16_t(mem_read8(recomp::seg(gd::DGROUP_REL), gd::dg::song_number))}});
    recomp::retf(cpu);
}

class BossTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        lcg = 1;
        // The doubles go in ahead of the recompiled table, because the tests need these five
        // addresses to reach the doubles.
        register_double(native::rand.seg, native::rand.off, rand_double, "rand");
        register_double(0x0A90, 0x11DC, escort, "escort");
        register_double(0x05FC, 0x1492, explosion, "explosion");
        register_double(0x0E39, 0x0BF6, page_copy, "page_copy");
        register_double(0x030C, 0x002C, start_song, "start_song");
        register_recompiled();
        const uint16_t bs = recomp::seg(gd::BLITTER_REL);
        // The expected values below depend on this clip window: wrecks sink past y 180, and the
        // ship is parked relative to x 16.
        mem_write16(bs, gd::bl::clip_x0, 16);
        mem_write16(bs, gd::bl::clip_x1, 304);
        mem_write16(bs, gd::bl::clip_y0, 8);
        mem_write16(bs, gd::bl::clip_y1, 180);
        mem_write8(fs(), gd::fd::play_state, 2);
    }
    // Calls a routine that takes no stack arguments and checks that it leaves the stack balanced.
    // A failed assertion here leaves only this helper, and the test body carries on.
    void run(uint16_t off) {
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x05FC, off);
        ASSERT_EQ(cpu.SP, sp);
    }
    void set_size(uint8_t sprite, uint16_t w, uint16_t h) {
        mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::width), w);
        mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::height), h);
    }
    int16_t b16(uint16_t f) { return int16_t(mem_read16(fs(), uint16_t(gd::fd::boss + f))); }
    uint8_t b8(uint16_t f) { return mem_read8(fs(), uint16_t(gd::fd::boss + f)); }
    void set16(uint16_t f, int16_t v) { mem_write16(fs(), uint16_t(gd::fd::boss + f), uint16_t(v)); }
    void set8(uint16_t f, uint8_t v) { mem_write8(fs(), uint16_t(gd::fd::boss + f), v); }
    uint8_t state() { return mem_read8(fs(), gd::fd::play_state); }
};

// The rows are positional and y comes after dx and dy, not next to x. In the stage 0 row, 380 is
// x, -1 and -1 are the speeds, and 100 is y.
struct StartCase {
    uint8_t stage;
    int16_t hp, x, dx, dy, y;
    uint8_t type, param, vulnerable;
    std::vector<Call> escorts;
};

class BossStart : public BossTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(BossStart, FillsTheRecordFromTheStageRow) {
    const StartCase& c = GetParam();
    mem_write8(fs(), gd::fd::stage_index, c.stage);
    // The state, the flag and the record start with values that differ from the expected ones, so
    // a field the routine fails to write shows up.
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
    EXPECT_EQ(b8(er::sprite), 16 + c.stage);
    EXPECT_EQ(b8(er::flash), 0);
    EXPECT_EQ(b8(er::age), 0);
    EXPECT_EQ(b8(er::type), c.type);
    EXPECT_EQ(b8(er::param), c.param);
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss_vulnerable), c.vulnerable);
    EXPECT_EQ(state(), 2);
    // An empty expected list also proves that the stage spawns no escort.
    EXPECT_EQ(calls, c.escorts);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, BossStart,
    ::testing::Values(StartCase{0, 240, 380, -1, -1, 100, 0, 0x55, 1, {}},
                      StartCase{1, 220, 380, -1, 1, 100, 1, 0, 0,
                                {{"escort", {0x1B, 1, 0x12}}, {"escort", {0x1C, 1, 0x12}}}},
                      StartCase{2, 200, 264, 0, 3, 100, 4, 16, 0, {}},
                      StartCase{3, 180, 380, -3, 2, 100, 0, 0x55, 1, {}},
                      StartCase{4, 340, 410, -10, 0, 100, 0, 0x55, 0, {}},
                      StartCase{5, 200, 380, -1, 5, 60, 0, 0x55, 0, {{"escort", {0x25, 1, 0x13}}}}),
    [](const auto& info) { return "stage" + std::to_string(info.param.stage); });

// The first case keeps hp at 1, so the routine under test only looks at hp and does not reduce it.
// At zero or below, hp becomes 1210, which marks a wreck.
struct HitCase {
    const char* what;
    uint8_t stage;
    int16_t hp;
    int16_t want_hp, want_dx, want_dy;
    uint8_t want_age;
};

class BossHit : public BossTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(BossHit, ScoresFlashesAndWrecksAtZero) {
    const HitCase& c = GetParam();
    mem_write8(fs(), gd::fd::stage_index, c.stage);
    mem_write32(fs(), gd::fd::score, 0x0000FFC0);  // the carry crosses into the high word
    set16(er::hp, c.hp);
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
    EXPECT_TRUE(calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BossHit,
                         ::testing::Values(HitCase{"alive", 0, 1, 1, -10, 0, 17},
                                           HitCase{"zero", 0, 0, 1210, -1, 2, 0},
                                           HitCase{"below zero", 3, -7, 1210, -1, 2, 0},
                                           HitCase{"stationary stage keeps still", 4, 0, 1210, -10, 0, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

class BossWreck : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        set_size(16, 60, 40);   // w/2 30, w/4 15, h/2 20, h/5 8
        set_size(20, 61, 41);   // odd sizes: w/2 30, w/4 15, h/2 20, h/5 8
        set_size(0x7E, 32, 20);
        mem_write8(fs(), uint16_t(gd::fd::player_ship + gd::ship::sprite), 0x7E);
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::x), 150);
        mem_write16(fs(), uint16_t(gd::fd::player_ship + gd::ship::y), 40);
    }
    // Sets up the record as a fatal hit leaves it, with hp 1210 and age 0. Type starts at 3 so
    // that its clearing at the end can be seen.
    void wreck(uint8_t stage, int16_t x, int16_t y, int16_t dx, int16_t dy) {
        mem_write8(fs(), gd::fd::stage_index, stage);
        set8(er::sprite, uint8_t(16 + stage));
        set16(er::hp, 1210);
        set8(er::age, 0);
        set8(er::type, 3);
        set16(er::x, x);
        set16(er::y, y);
        set16(er::dx, dx);
        set16(er::dy, dy);
    }
    // The explosion a frame spawns, drawn from the next two rand values.
    Call expected(int16_t x, int16_t y, bool large, uint8_t state_then = 2) {
        // The y offset must be drawn before the x offset. Small explosions reach from x - 15 to x
        // + 30, large ones 30 either way. With seed 1 and the boss at 200, 100, the draws 41 and
        // 18467 give y 80 and x 206.
        const int16_t ey = int16_t(y - 20 + next_lcg() % 41);
        const int16_t ex = large ? int16_t(x - 30 + next_lcg() % 61) : int16_t(x - 15 + next_lcg() % 46);
        return {"explosion", {ex, ey, int16_t(large ? 0x63 : 0x60), state_then}};
    }
};

TEST_F(BossWreck, SinksWithExplosionsUntilBelowTheWindowThenClearsTheStage) {
    wreck(0, 200, 100, -1, 2);
    // The prediction runs on its own copy of the generator state, swapped into lcg and back out,
    // so that it does not use up numbers the routine is about to draw.
    uint32_t model = 1;
    std::vector<Call> want;
    int16_t x = 200, y = 100;
    int frames = 0;
    // The cap makes a wreck that never ends fail the test instead of hanging it.
    while (b16(er::hp) != 0 && frames < 200) {
        const uint32_t saved = lcg;
        lcg = model;
        want.push_back({"rand", {}});
        want.push_back({"rand", {}});
        // The position before this frame's move decides the size: y 172 gives 180 and stays small,
        // y 174 gives 182 and is the first large one.
        want.push_back(expected(x, y, y + 8 > 180));
        model = lcg;
        lcg = saved;
        if (y - 20 > 180) want.push_back({"start_song", {2}});
        run(0x0F08);
        ++frames;
        x = int16_t(x - 1);
        y = int16_t(y + 2);
        ASSERT_EQ(b16(er::x), x);
        ASSERT_EQ(b16(er::y), y);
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
    // One ship width left of the clip window, so the ship starts the next phase just out of sight.
    EXPECT_EQ(int16_t(mem_read16(fs(), uint16_t(gd::fd::player_ship + gd::ship::x))), 16 - 32);
    EXPECT_EQ(int16_t(mem_read16(fs(), uint16_t(gd::fd::player_ship + gd::ship::y))), 100);
}

TEST_F(BossWreck, StationaryStageEndsAfter56FramesWithThePageCopyBeforeTheSong) {
    wreck(4, 150, 100, 0, 0);
    uint32_t model = 1;
    for (int frame = 0; frame < 56; ++frame) {
        calls.clear();
        const uint32_t saved = lcg;
        lcg = model;
        // This stage does not sink, so age picks the size: frames 0 to 45 are small and the last
        // ten are large.
        const Call want = expected(150, 100, frame > 45);
        model = lcg;
        lcg = saved;
        run(0x0F08);
        // Guards the index below and the iterator offset after the loop. Two rand entries come
        // before the explosion.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[2], want) << "frame " << frame;
        if (frame < 55) {
            ASSERT_EQ(b16(er::hp), 1210) << "frame " << frame;
        }
    }
    // The log is cleared every frame, so it holds only the last one here. Skipping its two draws
    // and the explosion leaves the ending calls in order.
    EXPECT_EQ(std::vector<Call>(calls.begin() + 3, calls.end()),
              (std::vector<Call>{{"page_copy", {}}, {"start_song", {2}}}));
    EXPECT_EQ(b16(er::hp), 0);
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(b16(er::x), 150);
    EXPECT_EQ(b16(er::y), 100);
}

TEST_F(BossWreck, StandsStillDuringTheContinuePrompt) {
    wreck(0, 200, 100, -1, 2);
    // A nonzero age shows both an unwanted step and an unwanted reset.
    set8(er::age, 12);
    mem_write8(fs(), gd::fd::play_state, 4);
    run(0x0F08);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(b8(er::age), 12);
    EXPECT_EQ(b16(er::x), 200);
    EXPECT_EQ(b16(er::y), 100);
    EXPECT_EQ(b16(er::hp), 1210);
}

TEST_F(BossWreck, AWreckAboveTheScreenRunsTheWholeSequence) {
    // With a half height of 20 the wreck spans y -50 to -10, wholly above the window, yet it still
    // draws twice and explodes.
    wreck(0, 200, -30, -1, 2);
    run(0x0F08);
    EXPECT_EQ(b16(er::hp), 1210);
    EXPECT_EQ(state(), 2);
    EXPECT_EQ(calls.size(), 3u);
}
}  // namespace
