// The enemy spawn: a free slot of the enemies table takes the type's
// sprite, hit points and fire code, and the start position and velocity
// of its movement pattern.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
namespace et = gd::enemy_type;
// One spawn call turns a type, a parameter and a pattern word into a filled enemy record. Type
// data is copied from a table first, then the low five bits of the pattern choose a start state,
// which is gathered in a local struct and written at the end. Some patterns replace the param and
// age bytes set earlier, so the defaults must be written before the choice. Calls with an unusable
// type or no free slot return without touching the table.
constexpr int16_t RIGHT_EDGE = 320, BOTTOM_EDGE = 200, LANE_START = 222;

int16_t word_at(uint16_t seg, uint16_t off) { return int16_t(mem_read16(seg, off)); }

// Start state of a pattern; what a case leaves out stays 0. With set_dx false the record's dx
// field is not written at all.
struct Start {
    int16_t x = 0, y = 0, dx = 0, dy = 0;
    bool set_dx = true;
};

// Start of the turning patterns 3..8: a word row of the DGROUP table,
// {start, dx0, dy0, ...}; `upper` picks the side and the sign of dy0.
Start turn_start(uint16_t row, int16_t lane_y, bool upper) {
    const uint16_t ds = dgroup_seg();
    Start s;
    // The first word of the row is a selector, not a coordinate: 222 means entry at the right edge
    // in the enemy's lane, and any other value means entry at the ship's current x from the top or
    // bottom.
    if (word_at(ds, row) == LANE_START) {
        s.x = RIGHT_EDGE;
        s.y = lane_y;
    } else {
        s.x = ship().w(gd::ship::x);
        s.y = upper ? clip(gd::bl::clip_y0) : BOTTOM_EDGE;
    }
    s.dx = word_at(ds, uint16_t(row + 2));
    const int16_t dy0 = word_at(ds, uint16_t(row + 4));
    // The table holds dy0 for the upper side; the lower side mirrors it, so 3 becomes -3.
    s.dy = upper ? dy0 : int16_t(-dy0);
    return s;
}
}  // namespace

// Arguments are (type, param, pattern). The low 7 bits of the type index the type table, while the
// low byte including bit 7 is stored in the record. param is mostly the lane number.
void f_0A90_11DC(CpuState* cpu) {
    const uint16_t type_arg = arg(cpu, 0);
    const int16_t param = int16_t(arg(cpu, 1));
    const uint16_t pattern = arg(cpu, 2);
    const uint8_t t = uint8_t(type_arg & 0x7F);
    // An empty stage cell and types beyond the table spawn nothing.
    if (type_arg == gd::STAGE_EMPTY_CELL || t >= et::count) return retf(cpu);

    const uint16_t found = free_enemies(cpu, ENEMY_SEG, 0x11F3);
    if (found == NO_SLOT) return retf(cpu);

    const uint16_t fs = far_seg(), ds = dgroup_seg();
    const uint16_t slot = enemy_slot(found & 0xFF);
    const uint16_t row = uint16_t(gd::dg::enemy_types + gd::enemy_type::size * t);
    auto put8 = [&](uint16_t field, uint8_t v) { mem_write8(fs, uint16_t(slot + field), v); };
    auto put16 = [&](uint16_t field, int16_t v) { mem_write16(fs, uint16_t(slot + field), uint16_t(v)); };

    put8(gd::enemy_rec::type, uint8_t(type_arg));
    put16(gd::enemy_rec::hp, word_at(ds, uint16_t(row + gd::enemy_type::hit_points)));
    uint8_t sprite = mem_read8(ds, uint16_t(row + gd::enemy_type::sprite));
    // These two types vary their look: the table's sprite or one of the two after it.
    if (t == et::RANDOM_SPRITE_A || t == et::RANDOM_SPRITE_B)
        sprite = uint8_t(sprite + rand_mod(cpu, ENEMY_SEG, 0x1262, 3));
    put8(gd::enemy_rec::sprite, sprite);
    put8(gd::enemy_rec::fire_code, mem_read8(ds, uint16_t(row + gd::enemy_type::fire_code)));
    put8(gd::enemy_rec::flash, 0);
    // The whole word is stored, not just the movement number, because the item drop later reads
    // its code from the bits above the low five. For example 0x23 is movement 3 with item code 1.
    put16(gd::enemy_rec::pattern, int16_t(pattern));
    put8(gd::enemy_rec::age, 0);
    put8(gd::enemy_rec::param, uint8_t(param));

    // Lanes are 25 pixels high and this is the middle: param 0 gives 12, param 3 gives 87 and
    // param 7 gives 187.
    const int16_t lane_y = int16_t(25 * param + 12);
    const int p = pattern & 0x1F;
    Start s;
    switch (p) {
    case 0: s = {RIGHT_EDGE, lane_y, -5, 0}; break;
    case 1: s = {0, lane_y, 7, int16_t(rand_mod(cpu, ENEMY_SEG, 0x12E1, 5) - 2)}; break;
    case 2:
    case 9: {
        // dx is -7 to -3 and dy is -2 to 2.
        const int16_t dx = int16_t(rand_mod(cpu, ENEMY_SEG, 0x1313, 5) - 7);
        s = {300, lane_y, dx, int16_t(rand_mod(cpu, ENEMY_SEG, 0x1331, 5) - 2)};
        break;
    }
    case 3:
    case 4:
    case 5:
        // Lanes 0 to 3 count as the upper side. The row offset is in bytes, hence the factor 2 for
        // words.
        s = turn_start(uint16_t(gd::dg::turn_patterns + 2 * gd::TURN_ROW_WORDS * (p - 3)), lane_y, param <= 3);
        break;
    case 6:
    case 7:
    case 8:
        s = turn_start(uint16_t(gd::dg::two_turn_patterns + 2 * gd::TWO_TURN_ROW_WORDS * (p - 6)), lane_y, param == 0);
        break;
    case 10:
        if (t == et::RANDOM_SPRITE_B) {
            // x falls in 180 to 280 and y in 160 to 185, and the enemy rises one pixel at a time.
            const int16_t x = int16_t(rand_mod(cpu, ENEMY_SEG, 0x13D0, 101) + 180);
            s = {x, int16_t(rand_mod(cpu, ENEMY_SEG, 0x13F0, 26) + 160), 0, -1};
        } else {
            s = {int16_t(RIGHT_EDGE - int16_t(sprite_width(sprite))), lane_y, 0, 0};
        }
        s.set_dx = false;
        // This replaces the lane number stored above, which lane_y has already used. The age
        // starts at 10 to 30 instead of 0.
        put8(gd::enemy_rec::param, gd::enemy_rec::ENTERING);
        put8(gd::enemy_rec::age, uint8_t(rand_mod(cpu, ENEMY_SEG, 0x1445, 21) + 10));
        break;
    case 11:
    case 12:
    case 13:
    case 14: {
        // Point 0 of the path record.
        const uint16_t rec = gd::enemy_path_record(p - 11);
        const uint16_t xs = uint16_t(rec + gd::enemy_path::xs), ys = uint16_t(rec + gd::enemy_path::ys);
        // xs and ys are far pointers to coordinate lists, stored offset first and segment second.
        // The first word of each list is the start; the velocity stays 0.
        s.x = word_at(mem_read16(fs, uint16_t(xs + 2)), mem_read16(fs, xs));
        s.y = word_at(mem_read16(fs, uint16_t(ys + 2)), mem_read16(fs, ys));
        break;
    }
    case 16: s = {int16_t(rand_mod(cpu, ENEMY_SEG, 0x14E2, 201) + 100), 0, -10, 10}; break;
    case 17: {
        const int16_t y = int16_t(rand_mod(cpu, ENEMY_SEG, 0x1521, 121) + 30);
        s = {clip(gd::bl::clip_x0), y, int16_t(rand_mod(cpu, ENEMY_SEG, 0x153F, 9) - 12), 0};
        break;
    }
    case 18:
        // The arms are placed relative to the boss, 40 pixels to its left and 28 above or below
        // its centre, so the boss record must already hold its position.
        s = {int16_t(boss().w(gd::enemy_rec::x) - 40),
             int16_t(boss().w(gd::enemy_rec::y) + (t == et::UPPER_ARM ? -28 : 28)), 0, 0};
        put8(gd::enemy_rec::param, 0);
        break;
    case 19: s = {int16_t(boss().w(gd::enemy_rec::x) - 4), int16_t(boss().w(gd::enemy_rec::y) + 68), 0, 0}; break;
    default:
        // 15 and 20..31 have no path record of their own: they start at
        // the origin, at rest, and read nothing.
        break;
    }
    put16(gd::enemy_rec::x, s.x);
    put16(gd::enemy_rec::y, s.y);
    if (s.set_dx) put16(gd::enemy_rec::dx, s.dx);
    put16(gd::enemy_rec::dy, s.dy);
    retf(cpu);
}
