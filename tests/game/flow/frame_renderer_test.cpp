// The frame renderer with recording blitters: what each table draws, in
// which order and colour mode, the animation step, the hit marks cleared,
// and the head-up display texts formatted by the C library.
#include <gtest/gtest.h>

#include <cstring>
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
#include "support/machine.h"

namespace spr = gd::spr;

namespace {

// One recorded blitter call. The doubles below append these while the guest renderer runs, so
// their order in the vector is the drawing order that the tests compare. For sprites n is the
// index in the sprite directory, for texts it is the call's third argument. flash is the
// colour-mode byte as it stood at the moment of the call, because the renderer changes it between
// draws.
struct Drawn {
    std::string what;  // "sprite", "shrunk" or the text
    int x, y, n, flash;
};
// Global because the doubles are plain functions without access to the fixture. SetUp empties it,
// and a test that renders more than once must clear it itself before the next render.
std::vector<Drawn> drawn;

uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
// Reads the nth 16-bit stack argument of a far call. The doubles run with the return address still
// on the stack, so the first argument is 4 bytes above SP and the third (n = 2) is at SP + 8. The
// cast keeps the offset within the 16-bit segment.
uint16_t a(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }
// The mode byte lives in the blitter's own segment, not in the far data segment that holds the
// object tables.
int flash() { return mem_read8(uint16_t(load_segment + gd::BLITTER_REL), gd::bl::sprite_flash); }
// Turns the offset of a directory record, which is what the blitters receive, back into the sprite
// number the tests use.
int sprite_of(uint16_t off) { return (off - gd::fd::sprite_dir) / gd::sprite_rec::size; }

// Stands in for the plain blitter with arguments x, y and record offset. Coordinates go through
// int16_t so that a position left of or above the screen is recorded as negative.
void blit(CpuState* cpu) {
    drawn.push_back({"sprite", int16_t(a(cpu, 0)), int16_t(a(cpu, 1)), sprite_of(a(cpu, 2)), flash()});
    // Acts as the far return: it drops the 4-byte return address and leaves the arguments for the
    // caller to remove. render() checks that the stack balances in the end.
    cpu->SP = uint16_t(cpu->SP + 4);
}
// The shrink factor is the third argument here and pushes the record offset to fourth place. The
// factor becomes part of the name, so factor 2 is recorded as "shrunk2" and a wrong factor fails
// the same string comparison as a wrong position.
void shrunk(CpuState* cpu) {
    drawn.push_back(
        {"shrunk" + std::to_string(a(cpu, 2)), int16_t(a(cpu, 0)), int16_t(a(cpu, 1)), sprite_of(a(cpu, 3)), flash()});
    cpu->SP = uint16_t(cpu->SP + 4);
}
// The string comes as a far pointer, offset in the fourth argument and segment in the fifth. It is
// copied out at once, so a guest buffer reused for the next text does not alter this record.
void text(CpuState* cpu) {
    char s[64];
    guest_string(a(cpu, 4), a(cpu, 3), s, sizeof s);
    drawn.push_back({s, int16_t(a(cpu, 0)), int16_t(a(cpu, 1)), a(cpu, 2), flash()});
    cpu->SP = uint16_t(cpu->SP + 4);
}

class RendererTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        drawn.clear();
        // The image has to be copied before the table setup further down, which writes into the
        // same memory and would otherwise be overwritten.
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        register_double(native::blit_sprite.seg, native::blit_sprite.off, blit, "blit_sprite");
        register_double(native::blit_sprite_shrunk.seg, native::blit_sprite_shrunk.off, shrunk, "blit_sprite_shrunk");
        register_double(0x116B, 0x089D, text, "f_116B_089D");
        register_recompiled();
        clib_register();
        // Empty tables; every sprite's next frame is the one after it.
        for (int i = 0; i < gd::ITEMS; ++i)
            mem_write8(fs(), uint16_t(gd::fd::items + gd::item_rec::size * i), gd::item_rec::FREE);
        // Known successors make the animation checks simple: sprite 70 must become 71 after one
        // render, whatever the image's own directory says.
        for (int n = 0; n < gd::sprite_rec::count; ++n)
            mem_write8(fs(), uint16_t(gd::sprite_record(n) + gd::sprite_rec::next), n + 1);
    }
    // Runs one frame of the guest renderer on the current tables. The equal stack pointer shows
    // that the arguments pushed for the doubles were all removed again.
    void render() {
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x0000, 0x1D38);
        EXPECT_EQ(cpu.SP, sp);
    }
    // The objects drawn before the HUD's weapon frame.
    std::vector<Drawn> objects() const {
        std::vector<Drawn> v;
        for (const Drawn& d : drawn) {
            // The sprite number alone is not enough to find the start of the display, so the x
            // position is tested too. Without a match the whole recording is returned.
            if (d.what == "sprite" && d.n == spr::WEAPON_FRAME && d.x == 159) break;
            v.push_back(d);
        }
        return v;
    }
    // Fills slot i of one of the four shot-like tables, which share this layout: a nonzero word
    // marks the slot as used, the sprite byte is at 4, x at 6 and y at 8.
    void shot(uint16_t table, int i, int x, int y, int sprite) {
        const uint16_t r = uint16_t(table + gd::shot_rec::size * i);
        mem_write16(fs(), r, 1);
        mem_write8(fs(), r + 4, uint8_t(sprite));
        mem_write16(fs(), r + 6, uint16_t(x));
        mem_write16(fs(), r + 8, uint16_t(y));
    }
    // Takes a record offset instead of a slot number because the boss is a single record of the
    // same layout outside the enemy table. The type byte doubles as the boss's phase in the boss
    // test.
    void enemy(uint16_t r, int hp, int x, int y, int sprite, int flash_byte, int param, int age, int type = 0) {
        mem_write16(fs(), r + gd::enemy_rec::hp, uint16_t(hp));
        mem_write16(fs(), r + gd::enemy_rec::x, uint16_t(x));
        mem_write16(fs(), r + gd::enemy_rec::y, uint16_t(y));
        mem_write8(fs(), r + gd::enemy_rec::sprite, uint8_t(sprite));
        mem_write8(fs(), r + gd::enemy_rec::flash, uint8_t(flash_byte));
        mem_write8(fs(), r + gd::enemy_rec::param, uint8_t(param));
        mem_write8(fs(), r + gd::enemy_rec::age, uint8_t(age));
        mem_write8(fs(), r + gd::enemy_rec::type, uint8_t(type));
    }
    // Sets the fields that decide how the ship is drawn. Lives and the special weapon are left
    // alone, so the display test writes those separately.
    void ship(int shield, int x, int y, int sprite, int flash_byte, int barrier, int pods, int entry, int frame) {
        const uint16_t s = gd::fd::player_ship;
        mem_write16(fs(), s + gd::ship::shield, uint16_t(shield));
        mem_write16(fs(), s + gd::ship::x, uint16_t(x));
        mem_write16(fs(), s + gd::ship::y, uint16_t(y));
        mem_write8(fs(), s + gd::ship::sprite, uint8_t(sprite));
        mem_write8(fs(), s + gd::ship::flash, uint8_t(flash_byte));
        mem_write8(fs(), s + gd::ship::barrier, uint8_t(barrier));
        mem_write8(fs(), s + gd::ship::pods, uint8_t(pods));
        mem_write8(fs(), s + gd::ship::entry_timer, uint8_t(entry));
        mem_write8(fs(), s + gd::ship::frame_count, uint8_t(frame));
    }
};

// Comparing text instead of structs makes a failure readable: the item below appears as
// "sprite(50,60,#112,f0) ". The trailing space lets several calls be joined directly.
std::string show(const Drawn& d) {
    return d.what + "(" + std::to_string(d.x) + "," + std::to_string(d.y) + ",#" + std::to_string(d.n) + ",f" +
           std::to_string(d.flash) + ") ";
}
std::string show(const std::vector<Drawn>& v) {
    std::string s;
    for (const Drawn& d : v) s += show(d);
    return s;
}
// A sprite drawn in colour mode 0, as show() writes it.
std::string sprite_at(int x, int y, int n) { return show(Drawn{"sprite", x, y, n, 0}); }

// Puts at least one object in each table and gives slots away from the start to some of them, so
// that the scan must cover the tables. The expected order is item, enemy bullet, enemies, boss,
// player shot, special shot, barrier, ship, pods, explosion.
TEST_F(RendererTest, ObjectsInTableOrderWithColourModesAndAnimation) {
    mem_write8(fs(), gd::fd::play_state, 2);
    const uint16_t item = uint16_t(gd::fd::items + 5);
    // The item's letter is also its sprite number, so 'p' is expected as sprite 112.
    mem_write8(fs(), item, 'p');
    mem_write16(fs(), item + 1, 50);
    mem_write16(fs(), item + 3, 60);
    shot(gd::fd::enemy_bullets, 31, 1, 2, 40);
    const uint16_t e0 = gd::fd::enemies, e1 = e0 + gd::enemy_rec::size, e2 = e0 + 2 * gd::enemy_rec::size;
    enemy(e0, gd::hp::LARGE_EXPLOSION, 10, 20, 60, 0, 0, 0);  // drawn once, freed
    // With age 7 the integer division gives factor 2, hence "shrunk2" in the expected list.
    enemy(e1, 3, 30, 40, 70, 0, gd::enemy_rec::ENTERING, 7);  // entering: factor 7 / 3
    enemy(e2, 3, 50, 60, 80, 1, 0, 0);                        // hit this frame
    enemy(gd::fd::boss, 9, 200, 100, spr::BOSS, 1, 0, 0);
    shot(gd::fd::player_shots, 0, 5, 6, 90);
    shot(gd::fd::special_shots, 4, 7, 8, 95);
    // Frame count 3 is odd and selects the second barrier sprite, and the hit bit draws it in mode
    // 1 while the ship itself stays in mode 0. Barrier and pods are placed relative to the ship at
    // (40,100): 10 to the left, with the pods 20 above and below.
    ship(5, 40, 100, 140, 0, gd::ship::BARRIER_HIT | 2, 1, 31, 3);
    shot(gd::fd::explosion_table, 2, 9, 10, 120);

    render();
    const std::vector<Drawn> expected = {
        {"sprite", 50, 60, 'p', 0},  {"sprite", 1, 2, 40, 0},         {"sprite", 10, 20, 60, 0},
        {"shrunk2", 30, 40, 70, 0},  {"sprite", 50, 60, 80, 1},       {"sprite", 200, 100, spr::BOSS, 1},
        {"sprite", 5, 6, 90, 0},     {"sprite", 7, 8, 95, 0},         {"sprite", 30, 100, spr::BARRIER + 1, 1},
        {"sprite", 40, 100, 140, 0}, {"sprite", 30, 80, spr::POD, 0}, {"sprite", 30, 120, spr::POD, 0},
        {"sprite", 9, 10, 120, 0},
    };
    EXPECT_EQ(show(objects()), show(expected));

    EXPECT_EQ(mem_read16(fs(), e0), 0);  // freed
    EXPECT_EQ(mem_read16(fs(), e1), 3);
    // The hit mark lasts for one drawn frame. The renderer clears it in the enemy records after
    // use, so the code that scores a hit need not reset it.
    for (uint16_t r : {e0, e1, e2}) EXPECT_EQ(mem_read8(fs(), r + 5), 0);
    EXPECT_EQ(mem_read8(fs(), e1 + 4), 71);                   // animated
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss + 4), spr::BOSS);  // not animated
    EXPECT_EQ(mem_read8(fs(), gd::fd::boss + 5), 0);
    // Enemy bullets, special shots and explosions advance to their next sprite, but player shots
    // keep theirs. The records are 18 bytes long, so slot 31 starts at 558.
    EXPECT_EQ(mem_read8(fs(), gd::fd::enemy_bullets + 18 * 31 + 4), 41);
    EXPECT_EQ(mem_read8(fs(), gd::fd::player_shots + 4), 90);
    EXPECT_EQ(mem_read8(fs(), gd::fd::special_shots + 18 * 4 + 4), 96);
    EXPECT_EQ(mem_read8(fs(), gd::fd::explosion_table + 36 + 4), 121);
    // The hit bit is removed and the barrier's strength of 2 is kept, although both share one
    // byte.
    EXPECT_EQ(mem_read8(fs(), gd::fd::player_ship + gd::ship::barrier), 2);
    // The mode byte must be back at 0, or the next sprite drawn elsewhere would inherit the last
    // colour mode.
    EXPECT_EQ(flash(), 0);

    // The next frame: the spent slot is gone, marks are consumed, the
    // entering ship blinks in the hit's colour mode and the barrier alternates.
    drawn.clear();
    mem_write8(fs(), gd::fd::player_ship + gd::ship::entry_timer, 4);
    mem_write8(fs(), gd::fd::player_ship + gd::ship::frame_count, 4);
    render();
    const std::vector<Drawn> again = objects();
    for (const Drawn& d : again) EXPECT_FALSE(d.x == 10 && d.y == 20) << "freed enemy drawn again";
    // Guards the loop below, whose check inside the condition would pass unnoticed if the ship
    // were not drawn at all.
    bool saw_ship = false;
    for (const Drawn& d : again) {
        if (d.n == spr::BARRIER) {
            EXPECT_EQ(d.flash, 0);
        }
        if (d.n == 140) {
            saw_ship = true;
            EXPECT_EQ(d.flash, gd::ship::HIT_FLASH);
        }
    }
    EXPECT_TRUE(saw_ship);
}

// Walks the combinations of play state, phase and stage that decide whether and how the boss
// appears. On the stationary stage a phase of 1 draws nothing until the boss is hit; then a
// separate flash sprite appears 16 to the right and 4 above its position, at (216,96). Phase 0
// draws it normally even there.
TEST_F(RendererTest, BossDrawnOnlyInItsStates) {
    using gd::boss::SHRUNK_PHASES, gd::boss::STATIONARY_STAGE;
    const std::string boss = sprite_at(200, 100, spr::BOSS);
    struct Case {
        int state, phase, stage, flash_byte;
        std::string expected;
    } cases[] = {
        {2, 0, 0, 0, boss},
        {4, 1, 0, 0, boss},
        {7, 2, 0, 1, show(Drawn{"sprite", 200, 100, spr::BOSS, 1})},
        {9, 0, 0, 0, ""},
        {3, 0, 0, 0, ""},
        {2, SHRUNK_PHASES, 0, 0, show(Drawn{"shrunk5", 200, 100, spr::BOSS, 0})},
        {2, 1, STATIONARY_STAGE, 1, show(Drawn{"sprite", 216, 96, spr::BOSS_HIT_FLASH, 1})},
        {2, 1, STATIONARY_STAGE, 0, ""},
        {2, 0, STATIONARY_STAGE, 0, boss},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state * 100 + c.phase * 10 + c.stage);
        drawn.clear();
        mem_write8(fs(), gd::fd::play_state, uint8_t(c.state));
        mem_write8(fs(), gd::fd::stage_index, uint8_t(c.stage));
        // The param of 5 serves as the shrink factor directly in the shrunk phase, unlike an
        // entering enemy, whose factor comes from its age.
        enemy(gd::fd::boss, 1, 200, 100, spr::BOSS, c.flash_byte, 5, 0, c.phase);
        render();
        EXPECT_EQ(show(objects()), c.expected);
        EXPECT_EQ(mem_read8(fs(), gd::fd::boss + 5), 0);
    }
}

// The score is followed by a fixed 0 digit: 1234 reads 12340, and the largest 32-bit score reads
// 42949672950, which no 32-bit multiplication by ten could give. The stage number is the index
// plus one. Shield pips start at x 248 and lie 8 apart, so nine of them end at 312. Icon and name
// of the special weapon appear when its owned flag is set.
TEST_F(RendererTest, HeadUpDisplay) {
    const std::string frame = sprite_at(159, 10, spr::WEAPON_FRAME), shield = sprite_at(240, 192, spr::SHIELD_FRAME),
                      lives = sprite_at(9, 192, spr::LIVES_ICON);
    struct Case {
        uint32_t score;
        int stage, shield, lives, special, owned;
        std::string expected;
    } cases[] = {
        {0, 0, 0, 3, 'r', 0, frame + "00(16,11,#47,f0) STAGE 1(256,11,#47,f0) " + shield + lives + "3(24,188,#3,f0) "},
        {4294967295u, 5, 2, 12, 'u', 1,
         frame + sprite_at(159, 10, 'u') + "SEARCHING MISSILE(99,22,#47,f0) 42949672950(16,11,#47,f0) " +
             "STAGE 6(256,11,#47,f0) " + shield + "~(248,188,#3,f0) ~(256,188,#3,f0) " + lives + "12(24,188,#3,f0) "},
        {1234, 2, gd::hp::SPENT - 1, 1, 'v', 1,
         frame + sprite_at(159, 10, 'v') + "SWEEPER(131,22,#47,f0) 12340(16,11,#47,f0) STAGE 3(256,11,#47,f0) " +
             shield +
             "~(248,188,#3,f0) ~(256,188,#3,f0) ~(264,188,#3,f0) ~(272,188,#3,f0) ~(280,188,#3,f0) "
             "~(288,188,#3,f0) ~(296,188,#3,f0) ~(304,188,#3,f0) ~(312,188,#3,f0) " +
             lives + "1(24,188,#3,f0) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        drawn.clear();
        ship(c.shield, 0, 0, 1, 0, 0, 0, 40, 0);
        mem_write32(fs(), gd::fd::score, c.score);
        mem_write8(fs(), gd::fd::stage_index, uint8_t(c.stage));
        mem_write8(fs(), gd::fd::player_ship + gd::ship::lives, uint8_t(c.lives));
        mem_write8(fs(), gd::fd::player_ship + gd::ship::special, uint8_t(c.special));
        // Owned flags form an array indexed from the letter 'r', so 'u' is entry 3.
        mem_write8(fs(), uint16_t(gd::fd::player_ship + gd::ship::owned_specials + c.special - 'r'), uint8_t(c.owned));
        render();
        // objects() returns a prefix of the recording, so its length is the index of the first
        // display call.
        const std::vector<Drawn> hud(drawn.begin() + long(objects().size()), drawn.end());
        EXPECT_EQ(show(hud), c.expected);
    }
    // A dying ship draws no pips.
    drawn.clear();
    // Runs on the state the last case left behind, where nine pips were drawn, so their absence
    // comes from the shield value alone.
    ship(gd::hp::SPENT, 0, 0, 1, 0, 0, 0, 40, 0);
    render();
    for (const Drawn& d : drawn) EXPECT_NE(d.what, "~");
}

}  // namespace
