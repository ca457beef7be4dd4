// Stage start over a generated game folder: the timeline block of each
// stage, the calls in their order with their arguments, the sprite sets
// handed to the loader, the songs, the reset variables and the wait for
// the announcement clip.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/host/exit.h"
#include "support/machine.h"
#include "support/processes.h"
#include "tools/vak-testgame/testgame.h"

namespace spr = gd::spr;

namespace {

// One far call as log_call saw it. Six words are copied whatever the routine takes, so the later
// ones mean something only for routines with that many arguments.
struct Call {
    std::string name;
    uint16_t args[6];
};
std::vector<Call> calls;
std::vector<std::set<int>> loader_sets;  // sprite_needed at each sprite-loader call
// Counts down in clip_poll; with 0 or 1 the next poll ends the clip.
int polls_until_clip_ends;
// Sampled by the backdrop double, the first call expected after the clip is started.
bool clip_ended_before_backdrop;

uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
uint16_t dg() { return uint16_t(load_segment + gd::DGROUP_REL); }

// Only watches: it returns 0, so the call goes on to the double or the real routine. The name
// comes from the registered entry, which is why real routines such as fopen show up in the log
// too.
int log_call(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    // The hook passes a segment relative to the image, while the lookup takes the loaded one.
    const FarEntry* e = far_lookup(uint16_t(load_segment + rel_seg), off);
    Call c{e && e->name ? e->name : "?", {}};
    for (int i = 0; i < 6; ++i) c.args[i] = mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * i));
    calls.push_back(c);
    return 0;
}

// The far return of a double: it pops the return address and leaves the arguments to the caller.
void returns(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

// The release of sprites and songs clears both request tables.
void free_all(CpuState* cpu) {
    // The double has to clear the flags itself, since the real release does not run in this test.
    for (int i = 0; i < gd::sprite_rec::count; ++i) mem_write8(fs(), uint16_t(gd::fd::sprite_needed + i), 0);
    for (int i = 0; i < gd::SONG_COUNT; ++i) mem_write8(fs(), uint16_t(gd::fd::song_needed + i), 0);
    returns(cpu);
}
// Takes a snapshot of the flags at the moment of the call, because a later release clears them
// again. Each stage start yields two sets: the card's sprites and then the stage's.
void load_sprites(CpuState* cpu) {
    std::set<int> s;
    for (int i = 0; i < gd::sprite_rec::count; ++i)
        if (mem_read8(fs(), uint16_t(gd::fd::sprite_needed + i))) s.insert(i);
    loader_sets.push_back(s);
    returns(cpu);
}
void play_clip(CpuState* cpu) {
    // A status of 1 marks the clip as running until clip_poll writes 0.
    mem_write16(dg(), gd::dg::ctv_status, 1);
    returns(cpu);
}
void backdrop(CpuState* cpu) {
    clip_ended_before_backdrop = mem_read16(dg(), gd::dg::ctv_status) == 0;
    returns(cpu);
}
// The host's CT-VOICE emulation ends the clip after a few polls.
void clip_poll(CpuState*, uint32_t) {
    // With a count of 5, four polls lower it to 1; the fifth clears the status and brings it to 0.
    // A count of 0 ends the clip at the first poll and stays 0.
    if (polls_until_clip_ends <= 1) mem_write16(dg(), gd::dg::ctv_status, 0);
    if (polls_until_clip_ends > 0) --polls_until_clip_ends;
}

struct Double {
    uint16_t seg, off;
    const char* name;
    GuestRoutine fn;
};
// Routines that need only be logged share returns. The others also keep up the guest state that
// the stage start or the checks depend on.
const Double doubles[] = {
    {0x030C, 0x0475, "f_030C_0475", returns},
    {0x04A4, 0x11C6, "f_04A4_11C6", free_all},
    {0x04A4, 0x10D2, "f_04A4_10D2", returns},
    {0x116B, 0x05F9, "f_116B_05F9", load_sprites},
    {0x113E, 0x0178, "f_113E_0178", returns},
    {0x113E, 0x010D, "f_113E_010D", play_clip},
    {0x04A4, 0x0CCA, "f_04A4_0CCA", returns},
    {0x0E39, 0x000C, "f_0E39_000C", backdrop},
    {0x030C, 0x16AA, "f_030C_16AA", returns},
    {0x0A90, 0x000A, "f_0A90_000A", returns},
    {0x078E, 0x0008, "f_078E_0008", returns},
    {0x0D24, 0x0006, "f_0D24_0006", returns},
    {0x05FC, 0x141F, "f_05FC_141F", returns},
    {0x04A4, 0x0104, "f_04A4_0104", returns},
    {0x0000, 0x1D38, "f_0000_1D38", returns},
    {0x04A4, 0x0C33, "f_04A4_0C33", returns},
    {native::blit_sprite.seg, native::blit_sprite.off, "blit_sprite", returns},
    {native::blit_show_page.seg, native::blit_show_page.off, "blit_show_page", returns},
};

class StageStartTest : public MachineTest {
protected:
    // The log and the clip state are globals that outlive a fixture object, so they are reset for
    // each test.
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        loader_sets.clear();
        polls_until_clip_ends = 0;
        clip_ended_before_backdrop = false;
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        for (const Double& d : doubles) register_double(d.seg, d.off, d.fn, d.name);
        register_recompiled();
        clib_register();
        clib_files_reset();
        dos_set_game_dir(dir.path().c_str());
        dos_exit_hook = exit_to_main;
        call_intercept_hook = log_call;
        poll_hook = clip_poll;
    }
    void TearDown() override { clib_files_reset(); }

    // The echo runs only when the generator succeeds, and the comparison covers the whole output,
    // so both a failed run and an unexpected message fail the assertion.
    void generate(uint32_t seed) {
        const std::string cmd = std::string(VAK_BUILD_DIR) + "/vak-testgame " + dir.path() + " --seed " +
                                std::to_string(seed) + " && echo ok";
        ASSERT_EQ(run_command(cmd), "ok\n");
    }
    // The routine takes no stage argument; the index is handed over in guest memory and has to be
    // written before the call.
    void start_stage(uint8_t s) {
        mem_write8(fs(), gd::fd::stage_index, s);
        call_guest(&cpu, 0x0000, 0x27FF);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const Call& c : calls) v.push_back(c.name);
        return v;
    }
    // Finds the call number nth, counted from 0, among those of the same name; nth drops only when
    // the name matches. The result is null if there are too few, and it points into calls, so
    // clearing or growing the log makes it invalid.
    const Call* find(const std::string& name, int nth = 0) const {
        for (const Call& c : calls)
            if (c.name == name && nth-- == 0) return &c;
        return nullptr;
    }

    TempDir dir;
};

std::set<int> stage_sprite_set(int s) {
    std::set<int> v;
    // Both ends belong to the range, so range(a, a) adds a single sprite.
    auto range = [&](int a, int b) {
        for (int i = a; i <= b; ++i) v.insert(i);
    };
    // The gameplay sprites without the bosses, the title's backdrop, the
    // emblem and the first opening picture; the HUD, the boss of the stage.
    range(spr::FIRST_GAMEPLAY, spr::BOSS - 1), range(spr::TITLE_BACKDROP + 1, spr::EMBLEM - 1);
    range(spr::EMBLEM + 1, spr::OPENING_TITLE - 1), range(spr::OPENING_TITLE + 1, spr::POD);
    range(spr::WEAPON_FRAME, spr::WEAPON_FRAME), range(spr::LIVES_ICON, spr::LIVES_ICON);
    range(spr::SHIELD_FRAME, spr::SHIELD_FRAME), range(spr::RANDOM_ENEMY, spr::RANDOM_ENEMY + 2);
    range(spr::BOSS + s, spr::BOSS + s);
    // This stage needs one more sprite than the others.
    if (s == gd::boss::STATIONARY_STAGE) v.insert(spr::BOSS_HIT_FLASH);
    return v;
}

// All six stages start in the same machine, one after another, so each one also runs over the
// state left by the stage before it.
TEST_F(StageStartTest, EveryStageReadsItsBlockAndLoadsItsSets) {
    const uint32_t seed = 11;
    generate(seed);
    // The same seed gives the bytes that the generator wrote to disk, to compare with guest
    // memory.
    const testgame::Bytes file = testgame::make_stage_dat(seed);
    ASSERT_EQ(file.size(), 6u * 4096);

    for (uint8_t s = 0; s < 6; ++s) {
        SCOPED_TRACE(int(s));
        calls.clear();
        loader_sets.clear();
        // Leftovers of the previous stage that the start must reset.
        mem_write16(fs(), gd::fd::player_ship + gd::ship::x, 77);
        mem_write16(fs(), gd::fd::player_ship + gd::ship::y, 33);
        mem_write8(fs(), gd::fd::player_ship + gd::ship::shots_in_flight, 4);
        mem_write8(fs(), gd::fd::player_ship + gd::ship::entry_timer, 90);
        // The lives and the spawn divider are set as well, but the checks below expect these two
        // to keep their values.
        mem_write8(fs(), gd::fd::player_ship + gd::ship::lives, 3);
        mem_write8(fs(), gd::fd::frame_latch, 0);
        mem_write16(fs(), gd::fd::boss, 5);
        mem_write8(fs(), gd::fd::boss_phase, 2);
        mem_write16(fs(), gd::fd::stage_progress, 256);
        mem_write8(dg(), gd::dg::spawn_divider, 4);
        const uint16_t sp = cpu.SP;

        start_stage(s);

        EXPECT_EQ(cpu.SP, sp);
        // The timeline cells, lane by lane, as the generator wrote them.
        for (int lane = 0; lane < testgame::LANES; ++lane)
            for (int step = 0; step < testgame::STEPS; ++step)
                for (int b = 0; b < 2; ++b) {
                    // A lane takes 512 bytes and a step two, so lane 2, step 3, second byte is
                    // 1024 + 6 + 1 = 1031. The stage adds s * 4096 in the file but not in memory,
                    // which holds one block.
                    const int cell = lane * 512 + step * 2 + b;
                    ASSERT_EQ(mem_read8(fs(), uint16_t(gd::fd::stage_spawns + cell)), file[s * 4096 + cell])
                        << "lane " << lane << " step " << step;
                }

        // The list falls into two parts. The card is loaded, drawn, faded in and announced; then
        // the stage block is read and a second release comes before the flags and the load for
        // play. Moving a release behind its load would empty the set that load_sprites records.
        const std::vector<std::string> expected = {
            "f_030C_0475", "f_04A4_11C6", "f_04A4_10D2",    "f_116B_05F9", "f_113E_0178", "blit_sprite", "blit_sprite",
            "blit_sprite", "blit_sprite", "blit_show_page", "f_04A4_0CCA", "f_113E_010D", "f_0E39_000C", "fopen",
            "_aFlshl",     "fseek",       "fread",          "fclose",      "f_04A4_11C6", "f_0000_2ABF", "_fmemset",
            "_fmemset",    "_fmemset",    "_fmemset",       "f_116B_05F9", "_fmemset",    "f_030C_16AA", "f_113E_0178",
            "f_04A4_0CCA", "f_0A90_000A", "f_078E_0008",    "f_0D24_0006", "f_05FC_141F", "f_04A4_0104", "f_0000_1D38"};
        EXPECT_EQ(names(), expected);

        // Card: four sprites at their places, the clip of the stage, fades.
        const int card[4][3] = {{160, 100, spr::STAGE_CARD},
                                {150, 90, spr::STAGE_WORD},
                                {192, 90, spr::STAGE_DIGIT + 2 * s},
                                {160, 110, spr::STAGE_NAME + 2 * s}};
        for (int i = 0; i < 4; ++i) {
            const Call* c = find("blit_sprite", i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->args[0], card[i][0]);
            EXPECT_EQ(c->args[1], card[i][1]);
            // The sprite goes over as a far pointer, with the record's offset in argument 2 and
            // its segment in argument 3.
            EXPECT_EQ(c->args[2], gd::sprite_record(card[i][2]));
            EXPECT_EQ(c->args[3], fs());
        }
        EXPECT_EQ(find("f_04A4_10D2")->args[0], 0);
        // The first call depends on the stage, 2 for stage 0 up to 7 for stage 5; the second
        // passes 8 for each stage.
        EXPECT_EQ(find("f_113E_0178", 0)->args[0], s + 2);
        EXPECT_EQ(find("f_113E_0178", 1)->args[0], 8);
        EXPECT_EQ(find("f_04A4_0CCA", 0)->args[0], 0);
        EXPECT_EQ(find("f_04A4_0CCA", 1)->args[0], 1);
        const Call* seek = find("fseek");
        // Arguments 0 and 1 are the far file pointer; the offset follows as low word and high
        // word. Stage 5 gives 20480, which still fits the low word. Argument 4 is the origin,
        // where 0 counts from the start of the file.
        EXPECT_EQ(seek->args[2] | seek->args[3] << 16, s * 4096);
        EXPECT_EQ(seek->args[4], 0);
        const Call* read = find("fread");
        EXPECT_EQ(read->args[0], gd::fd::stage_spawns);
        // One item of 4096 bytes, so the block is read as a whole.
        EXPECT_EQ(read->args[2], 4096);
        EXPECT_EQ(read->args[3], 1);

        ASSERT_EQ(loader_sets.size(), 2u);
        EXPECT_EQ(loader_sets[0],
                  (std::set<int>{spr::STAGE_WORD, spr::STAGE_CARD, spr::STAGE_DIGIT + 2 * s, spr::STAGE_NAME + 2 * s}));
        EXPECT_EQ(loader_sets[1], stage_sprite_set(s));

        EXPECT_EQ(mem_read8(dg(), gd::dg::song_number), s + 5);
        // Songs 0 to 3 are flagged for each stage, plus the stage's own: stage 2 adds song 7.
        for (int n = 0; n < 20; ++n)
            EXPECT_EQ(mem_read8(fs(), uint16_t(gd::fd::song_needed + n)), (n < 4 || n == s + 5) ? 1 : 0) << n;

        EXPECT_EQ(mem_read16(fs(), gd::fd::player_ship + gd::ship::x), 0);
        EXPECT_EQ(mem_read16(fs(), gd::fd::player_ship + gd::ship::y), 100);
        EXPECT_EQ(mem_read8(fs(), gd::fd::player_ship + gd::ship::shots_in_flight), 0);
        EXPECT_EQ(mem_read8(fs(), gd::fd::player_ship + gd::ship::entry_timer), 0);
        EXPECT_EQ(mem_read8(fs(), gd::fd::player_ship + gd::ship::lives), 3);
        // The latch was opened above, and the start has to leave it shut.
        EXPECT_EQ(mem_read8(fs(), gd::fd::frame_latch), 1);
        EXPECT_EQ(mem_read16(fs(), gd::fd::boss), 0);
        EXPECT_EQ(mem_read8(fs(), gd::fd::boss_phase), 0);
        EXPECT_EQ(mem_read16(fs(), gd::fd::stage_progress), 0);
        EXPECT_EQ(mem_read8(dg(), gd::dg::spawn_divider), 4);
    }
}

TEST_F(StageStartTest, WaitsForTheAnnouncementClip) {
    generate(3);
    polls_until_clip_ends = 5;
    start_stage(2);
    // A count of 0 shows that the start polled at least five times, and the flag below that the
    // status had gone to 0 before the next routine was called.
    EXPECT_EQ(polls_until_clip_ends, 0);
    EXPECT_TRUE(clip_ended_before_backdrop);
}

// Without a stage file no stage is played on stale bytes: the program
// ends through its quit routine, as it does without its song file, and
// the host is told which file it gave up on.
TEST_F(StageStartTest, WithoutAStageFileTheProgramQuits) {
    // A changing pattern, 13 for cell 1 and 4 for cell 20 (260 modulo 256), makes a partly
    // overwritten or cleared block show up.
    for (int i = 0; i < 4096; ++i) mem_write8(fs(), uint16_t(gd::fd::stage_spawns + i), uint8_t(i * 13));
    testing::internal::CaptureStderr();
    start_stage(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "game file " + dir.path() + "/stage.dat: No such file or directory\n");
    EXPECT_TRUE(dos_file_failure());
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(mem_read8(fs(), uint16_t(gd::fd::stage_spawns + i)), uint8_t(i * 13));
    const std::vector<std::string> n = names();
    // Guards the step back by two from the end.
    ASSERT_GE(n.size(), 2u);
    // The quit routine has to be the last call, straight after the failed open, so no seek, read
    // or second load follows.
    EXPECT_EQ(std::vector<std::string>(n.end() - 2, n.end()), (std::vector<std::string>{"fopen", "f_04A4_0C33"}));
    EXPECT_EQ(loader_sets.size(), 1u);  // the stage card only
}

}  // namespace
