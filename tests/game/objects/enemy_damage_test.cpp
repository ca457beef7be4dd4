// Enemy damage steps, destruction and the end of the explosion countdown,
// with the far calls they make recorded by a call hook.
#include <vector>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "runtime/calls/recomp.h"
#include "support/machine.h"

namespace spr = gd::spr;

namespace {

// One far call seen by the hook: target, its first argument, and the
// enemy's hp and sprite at that moment.
struct Seen {
    // The target is kept exactly as the hook receives it, so tests can match it against the same
    // segment and offset literals that run() and register_double() use.
    uint16_t seg, off, arg;
    int16_t hp;
    uint8_t sprite;
};
// Kept at file level because the hook is a plain function with no access to the fixture. SetUp and
// the table-driven tests clear it, so counts cover one case at a time.
std::vector<Seen> seen;

// Offset of field f in enemy record e, counted from the start of the far data segment.
uint16_t field(int e, uint16_t f) { return uint16_t(gd::fd::enemies + gd::enemy_rec::size * e + f); }

// Runs at the moment of the call, when the far return address fills the four bytes at SS:SP. The
// first argument word is therefore at SP + 4.
int record_call(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    const uint16_t arg = mem_read16(cpu->SS, uint16_t(cpu->SP + 4));
    const uint16_t fs = game::far_seg();
    // A recorded call need not take an enemy number, so the mask keeps the index within the 16
    // slots: 9 stays 9, 0x21 would read slot 1. hp and sprite mean something only when the
    // argument really is an enemy.
    seen.push_back({rel_seg, off, arg, int16_t(mem_read16(fs, field(arg & 15, gd::enemy_rec::hp))),
                    mem_read8(fs, field(arg & 15, gd::enemy_rec::sprite))});
    // The tests rely on the recorded call still running: the first one counts the call to 0x1CD6
    // and also checks its effects.
    return 0;
}

// Does nothing but return to its caller, so a volley shows up only as an entry in seen.
void bullet_pattern(CpuState* cpu) { recomp::retf(cpu); }

class EnemyDamageTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        seen.clear();
        register_double(0x078E, 0x21A2, bullet_pattern, "bullet pattern");
        register_recompiled();
        // With every item slot free, a dropped item lands in item 0, which is where the explosion
        // test reads it.
        for (int i = 0; i < 6; ++i)
            mem_write8(fs(), uint16_t(gd::fd::items + gd::item_rec::size * i), gd::item_rec::FREE);
        call_intercept_hook = record_call;
    }
    // The hook is a global pointer; left set, it would keep recording calls made by later tests.
    void TearDown() override { call_intercept_hook = nullptr; }

    static uint16_t fs() { return game::far_seg(); }
    // Sprite 0x10 is a marker that tests compare with to prove the sprite was left alone. The
    // pattern and position fields are not written here, so a test that depends on them sets them
    // itself.
    void put_enemy(int e, int16_t hp, uint8_t type, uint8_t fire_code, uint8_t param = 0) {
        mem_write16(fs(), field(e, gd::enemy_rec::hp), uint16_t(hp));
        mem_write8(fs(), field(e, gd::enemy_rec::type), type);
        mem_write8(fs(), field(e, gd::enemy_rec::sprite), 0x10);
        mem_write8(fs(), field(e, gd::enemy_rec::flash), 0);
        mem_write8(fs(), field(e, gd::enemy_rec::fire_code), fire_code);
        mem_write8(fs(), field(e, gd::enemy_rec::param), param);
    }
    // The routine must leave its argument on the stack: SP after the call has to equal SP after
    // the push, and only then are the two bytes dropped here.
    void run(uint16_t off, uint16_t e) {
        push_args(&cpu, {e});
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x0A90, off);
        ASSERT_EQ(cpu.SP, sp);
        cpu.SP = uint16_t(cpu.SP + 2);
    }
    int16_t hp(int e) const { return int16_t(mem_read16(fs(), field(e, gd::enemy_rec::hp))); }
    uint8_t byte(int e, uint16_t f) const { return mem_read8(fs(), field(e, f)); }
    uint32_t score() const { return mem_read32(fs(), gd::fd::score); }
    // Only the second byte of the request is read; 0 means no sound was asked for.
    uint8_t sound() const { return mem_read8(fs(), uint16_t(gd::fd::sfx_request + 1)); }
    size_t calls_to(uint16_t seg, uint16_t off) const {
        size_t n = 0;
        for (const Seen& s : seen) n += s.seg == seg && s.off == off;
        return n;
    }
};

TEST_F(EnemyDamageTest, TwoDamageStepsFlashThenDestroyWithScoreAndSound) {
    put_enemy(3, 2, 0x05, 1);
    mem_write32(fs(), gd::fd::score, 0xFFF0);  // the additions carry into the high word
    run(0x1C6A, 3);
    EXPECT_EQ(hp(3), 1);
    EXPECT_EQ(byte(3, gd::enemy_rec::flash), 1);
    // 0xFFF0 + 50 is 0x10022, so an addition limited to the low word would show 0x0022 here.
    EXPECT_EQ(score(), 0xFFF0u + 50);
    EXPECT_EQ(sound(), 0);
    run(0x1C6A, 3);
    EXPECT_EQ(hp(3), gd::hp::EXPLODING);
    EXPECT_EQ(byte(3, gd::enemy_rec::sprite), spr::EXPLOSION);
    EXPECT_EQ(byte(3, gd::enemy_rec::flash), 0);
    // The total is 50 for each of the two hits plus 50 for the destruction.
    EXPECT_EQ(score(), 0xFFF0u + 150);
    EXPECT_EQ(sound(), 1);
    // The damage step reaches the destruction through a far call of its own, which is why the hook
    // sees it.
    EXPECT_EQ(calls_to(0x0A90, 0x1CD6), 1u);
    EXPECT_EQ(calls_to(0x078E, 0x21A2), 0u);  // fire code 1: no last volley
}

TEST_F(EnemyDamageTest, DamageStepEdges) {
    // The part below the boss reaches 0 and is simply gone: scored, nothing else.
    put_enemy(0, 1, 0x25, 5);
    // Fire code 5 gives other types a last volley, so the zero count below shows that type 0x25
    // never gets as far as the pattern call.
    run(0x1C6A, 0);
    EXPECT_EQ(hp(0), 0);
    EXPECT_EQ(byte(0, gd::enemy_rec::sprite), 0x10);
    EXPECT_EQ(score(), 50u);
    EXPECT_EQ(sound(), 0);
    EXPECT_EQ(calls_to(0x078E, 0x21A2), 0u);
    // A step on a free slot goes below zero and flashes without a destruction.
    put_enemy(1, 0, 0x05, 1);
    run(0x1C6A, 1);
    EXPECT_EQ(hp(1), -1);
    EXPECT_EQ(byte(1, gd::enemy_rec::flash), 1);
    // The score carries over from the first half: 50 for enemy 0 and 50 for enemy 1.
    EXPECT_EQ(score(), 100u);
    EXPECT_EQ(sound(), 0);
}

TEST_F(EnemyDamageTest, DestroyByTypeFireCodeAndState) {
    struct Case {
        uint8_t type, fire_code, param;
        int16_t hp;
        bool destroyed, volley;
    };
    // Codes 5 and 6 fire a last volley, 1 and 4 do not. Type 0x25 and param 0x44 each block the
    // destruction, even with fire code 5. The hp does not matter: 7 and 200 both go straight to
    // EXPLODING.
    const Case cases[] = {
        {0x05, 1, 0, 7, true, false},   {0x0D, 5, 0, 5, true, true},    {0x20, 6, 0, 200, true, true},
        {0x05, 4, 0, 7, true, false},   {0x25, 5, 0, 40, false, false}, {0x05, 5, 0x44, 7, false, false},
        {0x0D, 5, 0, 1201, true, true},  // already exploding: restarted and scored again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " fire code " << int(c.fire_code) << " param "
                                        << int(c.param) << " hp " << c.hp);
        seen.clear();
        mem_write32(fs(), gd::fd::score, 1000);
        mem_write8(fs(), uint16_t(gd::fd::sfx_request + 1), 0);
        put_enemy(9, c.hp, c.type, c.fire_code, c.param);
        // put_enemy clears the flash, so it is raised again to make the clearing by a destruction
        // visible.
        mem_write8(fs(), field(9, gd::enemy_rec::flash), 1);
        run(0x1CD6, 9);
        EXPECT_EQ(hp(9), c.destroyed ? gd::hp::EXPLODING : c.hp);
        EXPECT_EQ(byte(9, gd::enemy_rec::sprite), c.destroyed ? spr::EXPLOSION : 0x10);
        EXPECT_EQ(byte(9, gd::enemy_rec::flash), c.destroyed ? 0 : 1);
        EXPECT_EQ(score(), c.destroyed ? 1050u : 1000u);
        EXPECT_EQ(sound(), c.destroyed ? 1 : 0);
        ASSERT_EQ(calls_to(0x078E, 0x21A2), c.volley ? 1u : 0u);
        if (c.volley) {
            // The volley is the last call recorded, and the ASSERT above guarantees that seen is
            // not empty.
            const Seen& v = seen.back();
            EXPECT_EQ(v.arg, 9);
            EXPECT_EQ(v.hp, gd::hp::EXPLODING);  // the pattern sees the fields already set
            EXPECT_EQ(v.sprite, spr::EXPLOSION);
        }
    }
}

TEST_F(EnemyDamageTest, EndOfExplosionDropsItemThenLargeExplosionOrFree) {
    struct Case {
        uint8_t type;
        bool large;
    };
    // 0x1C and 0x22 mark the outer limits of the large types. 0xA0 is 0x20 with its top bit set
    // and gets no large explosion, so the whole type byte counts here.
    const Case cases[] = {{0x1C, false}, {0x1D, true},  {0x20, true}, {0x21, true},
                          {0x22, false}, {0xA0, false}, {0x05, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        seen.clear();
        // Each case drops an item, so the slots are freed again to bring the next drop back to
        // item 0.
        for (int i = 0; i < 6; ++i)
            mem_write8(fs(), uint16_t(gd::fd::items + gd::item_rec::size * i), gd::item_rec::FREE);
        put_enemy(4, gd::hp::SPENT, c.type, 1);
        mem_write8(fs(), field(4, gd::enemy_rec::sprite), spr::EXPLOSION + 2);
        // The item code sits above the low five bits: 0x20 is 1 << 5, with movement pattern 0.
        mem_write16(fs(), field(4, gd::enemy_rec::pattern), 0x20);  // item code 1: an extra life
        mem_write16(fs(), field(4, gd::enemy_rec::x), 123);
        mem_write16(fs(), field(4, gd::enemy_rec::y), 77);
        run(0x1BD5, 4);
        // An hp of 0 hands the slot back for the next spawn.
        EXPECT_EQ(hp(4), c.large ? gd::hp::LARGE_EXPLOSION : 0);
        EXPECT_EQ(byte(4, gd::enemy_rec::sprite), c.large ? spr::LARGE_EXPLOSION : spr::EXPLOSION + 2);
        // The item drop ran first, while the slot still held its countdown end.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().seg, 0x0D24);
        EXPECT_EQ(seen.front().off, 0x0037);
        EXPECT_EQ(seen.front().arg, 4);
        EXPECT_EQ(seen.front().hp, gd::hp::SPENT);
        EXPECT_EQ(mem_read8(fs(), gd::fd::items + gd::item_rec::type), 'z');
        EXPECT_EQ(mem_read16(fs(), gd::fd::items + gd::item_rec::x), 123);
        EXPECT_EQ(mem_read16(fs(), gd::fd::items + gd::item_rec::y), 77);
    }
}

}  // namespace
