// The fire-A weapons: the option-pod shots, a bomb and a volley of three
// main-gun shots, all launched into player_shots.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
constexpr int16_t POD_OFFSET = 20, BOMB_OFFSET = 10, BOMB_POWER = 4;

// Takes slot numbers of the whole player_shots table, so pod and bomb slots go through here too.
uint16_t main_slot(int slot) { return shot_slot(gd::fd::player_shots, slot); }

// hp serves both as the damage a shot deals and as the mark of a taken slot, so it must not be 0.
// dx and dy are whole pixels per update.
struct Shot {
    int16_t hp;
    uint8_t sprite;
    int16_t x, y, dx, dy;
};

// Writes a shot: hp first (the next search sees the slot taken), then
// sprite, y, dx and dy, and x last.
void place_shot(uint16_t fs, int slot, const Shot& s) {
    const uint16_t r = main_slot(slot);
    mem_write16(fs, uint16_t(r + gd::shot_rec::hp), uint16_t(s.hp));
    mem_write8(fs, uint16_t(r + gd::shot_rec::sprite), s.sprite);
    mem_write16(fs, uint16_t(r + gd::shot_rec::y), uint16_t(s.y));
    mem_write16(fs, uint16_t(r + gd::shot_rec::dx), uint16_t(s.dx));
    mem_write16(fs, uint16_t(r + gd::shot_rec::dy), uint16_t(s.dy));
    mem_write16(fs, uint16_t(r + gd::shot_rec::x), uint16_t(s.x));
}
}  // namespace

// Pods and bomb have slots of their own and launch before the volley checks, so they still fire
// when a full main gun returns early.
void f_078E_0080(CpuState* cpu) {
    const uint16_t fs = far_seg();
    const Rec ship = obj::ship();
    const int16_t sx = ship.w(gd::ship::x), sy = ship.w(gd::ship::y);
    const uint8_t level = ship.b(gd::ship::gun_level);
    const uint8_t l = uint8_t(level >> 1);

    if (ship.b(gd::ship::pods) != 0) {
        bool launched[2] = {false, false};
        for (int slot = gd::FIRST_POD_SHOT; slot < gd::FIRST_BOMB_SHOT; ++slot) {
            if (slot > gd::FIRST_POD_SHOT) back_edge(cpu, image_address(SHOT_SEG, 0x0150));
            // Slots alternate between the pods, and each pod takes its first free one, so a call
            // adds at most one shot per pod.
            const int pod = (slot - gd::FIRST_POD_SHOT) & 1;  // 0 upper, 1 lower
            if (!shot_free(gd::fd::player_shots, slot) || launched[pod]) continue;
            launched[pod] = true;
            const int16_t y = int16_t(pod == 0 ? sy - POD_OFFSET : sy + POD_OFFSET);
            place_shot(
                fs, slot,
                {1, uint8_t(gd::spr::STRAIGHT_SHOT + l), sx, y, int16_t(2 * sprite_width(gd::spr::STRAIGHT_SHOT)), 0});
        }
    }

    for (int slot = gd::FIRST_BOMB_SHOT; slot < gd::PLAYER_SHOTS; ++slot) {
        if (slot > gd::FIRST_BOMB_SHOT) back_edge(cpu, image_address(SHOT_SEG, 0x0190));
        if (!shot_free(gd::fd::player_shots, slot)) continue;
        place_shot(fs, slot,
                   {BOMB_POWER, gd::spr::BOMB, sx, int16_t(sy + BOMB_OFFSET),
                    int16_t(sprite_width(gd::spr::MISSILE_DOWN_RIGHT)), 1});
        break;
    }

    // Odd levels refuse a volley at 15 shots in flight, even levels at 9: level 3 gives 9 + 6 * 1
    // = 15.
    const uint8_t volley_limit = uint8_t(9 + 6 * (level & 1));
    if (ship.b(gd::ship::shots_in_flight) >= volley_limit) {
        retf(cpu);
        return;
    }
    // The high byte is the free count: 0x0207 means two free slots, too few for a whole volley.
    if ((int16_t(free_main_shots(cpu, 0x0387)) >> 8) < 3) {
        retf(cpu);
        return;
    }
    // All three slots are known to be free here; player_shot takes one off for each main-gun slot
    // it releases.
    ship.set_b(gd::ship::shots_in_flight, uint8_t(ship.b(gd::ship::shots_in_flight) + 3));
    const bool straight = ship.b(gd::ship::gun_type) == 'p';
    const int16_t power = int16_t(l + 3);
    for (int k = 0; k < 3; ++k) {
        // The finder gives the highest free slot, and place_shot has to fill it before the next
        // search; an empty table yields 14, 13 and 12.
        const int slot = lo(free_main_shots(cpu, 0x03B0));
        if (straight) {
            const uint8_t sprite = uint8_t(gd::spr::STRAIGHT_SHOT + l);
            const int16_t dx = int16_t(uint16_t(3 * sprite_width(sprite)) >> 1);
            place_shot(fs, slot, {power, sprite, sx, int16_t(sy - 3 + 4 * k), dx, 0});
        } else {
            const uint8_t sprite = uint8_t(gd::spr::SPREAD_SHOT + l);
            const int16_t h = int16_t(sprite_height(sprite));
            // The sprite height sets the speed, and the product is divided last: with h 10 the
            // three dy are -3, 0 and 3.
            place_shot(fs, slot, {power, sprite, sx, int16_t(sy + 2), h, int16_t((k - 1) * h / 3)});
        }
        if (k < 2) back_edge(cpu, image_address(SHOT_SEG, 0x0440));
    }
    retf(cpu);
}
