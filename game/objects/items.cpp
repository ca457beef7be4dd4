// Power-up items: dropped by destroyed enemies by their item code, drifting
// left 3 pixels a frame, and collected by touching the ship.
#include "game/objects/object_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;
using namespace obj;

namespace {
// An item slot is in use while its type byte holds a letter, and that letter is also the item's
// sprite number and the key to its effect. A drop fills a slot from an enemy's record; the
// per-frame routine then moves the item and either frees it outside the window or applies its
// effect and frees it. The effects write straight into the ship's record, from which the bullet
// code reads the shield, barrier and pods.
uint16_t item(int i) { return uint16_t(gd::fd::items + gd::item_rec::size * i); }

// What the letter does to the ship (or, for 'w', to every enemy).
void apply_item(CpuState* cpu, uint8_t letter) {
    const Rec ship = obj::ship();
    switch (letter) {
    case 'p':
    case 'q':
        ship.set_b(gd::ship::gun_type, letter);
        ship.set_b(gd::ship::gun_level, 5);
        break;
    case 'r':
    case 's':
    case 't':
    case 'u':
    case 'v':
        ship.set_b(gd::ship::special, letter);
        // One flag per letter, 'r' at offset 0 to 'v' at offset 4, so earlier specials stay owned
        // when a new one becomes current.
        ship.set_b(uint16_t(gd::ship::owned_specials + (letter - 'r')), 1);
        break;
    case 'w':
        for (int e = 0; e < gd::ENEMIES; ++e) {
            // Slots with 0 hp hold no enemy and are passed over.
            if (enemy(e).w(gd::enemy_rec::hp) != 0) destroy_enemy(cpu, ITEM_SEG, 0x0330, e);
            if (e + 1 < gd::ENEMIES) back_edge(cpu, image_address(ITEM_SEG, 0x0336));
        }
        break;
    case 'x': ship.set_b(gd::ship::pods, 1); break;
    // The shield is set to the configured value, not added to.
    case 'y': ship.set_w(gd::ship::shield, mem_read8(dgroup_seg(), gd::dg::shield_option)); break;
    case 'z': ship.set_b(gd::ship::lives, uint8_t(ship.b(gd::ship::lives) + 1)); break;
    // The whole byte is replaced, so a second pickup restores 10 hits rather than adding to what
    // is left.
    case '{': ship.set_b(gd::ship::barrier, 10); break;
    default: break;
    }
}
}  // namespace

// (e): the item of enemy slot e, by its item code, at its position.
void f_0D24_0037(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    const Rec en = enemy(frame_arg(cpu, 0));
    const int16_t pattern = en.w(gd::enemy_rec::pattern);
    // Below 16 the item code would be 0 anyway, so no slot is searched for.
    if (pattern >= 16) {
        call_with(cpu, f_0D24_01D2, ITEM_SEG, 0x01D2, ITEM_SEG, 0x005B, {});
        const uint16_t i = cpu->AX;
        if (i != NO_SLOT) {
            const uint16_t s = item(i);
            mem_write16(fs, uint16_t(s + gd::item_rec::x), uint16_t(en.w(gd::enemy_rec::x)));
            mem_write16(fs, uint16_t(s + gd::item_rec::y), uint16_t(en.w(gd::enemy_rec::y)));
            uint8_t letter = 0;
            // The bits above the low five are the item code: 69 is movement 5 with code 2, which
            // drops 'y'.
            switch (pattern >> 5) {
            case 1: letter = 'z'; break;
            case 2: letter = 'y'; break;
            case 3: letter = 'x'; break;
            case 4: letter = '{'; break;
            // One of the eight letters 'p' to 'w' at random.
            case 5: letter = uint8_t('p' + rand_mod(cpu, ITEM_SEG, 0x0150, 8)); break;
            default: break;
            }
            // The type byte is what claims the slot. For codes without a letter it is not written,
            // so the slot stays free although its position was changed.
            if (letter != 0) mem_write8(fs, uint16_t(s + gd::item_rec::type), letter);
        }
    }
    leave_frame(cpu);
    retf(cpu);
}

// Moves every item, removes those that left the clip window and collects
// those that touch the ship.
void f_0D24_0218(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t fs = far_seg();
    // The ship's size is taken once for the whole pass, while its position is read again for each
    // item.
    const Half ship_half = half_size(ship().b(gd::ship::sprite));
    const int16_t shw = int16_t(ship_half.w), shh = int16_t(ship_half.h);
    for (int i = 0; i < gd::ITEMS; ++i) {
        const uint16_t s = item(i);
        const uint8_t letter = mem_read8(fs, uint16_t(s + gd::item_rec::type));
        if (letter != gd::item_rec::FREE) {
            const int16_t x = int16_t(mem_read16(fs, uint16_t(s + gd::item_rec::x)) - 3);
            mem_write16(fs, uint16_t(s + gd::item_rec::x), uint16_t(x));
            const int16_t y = int16_t(mem_read16(fs, uint16_t(s + gd::item_rec::y)));
            const Half item_half = half_size(letter);
            const int16_t ihw = int16_t(item_half.w), ihh = int16_t(item_half.h);
            const int16_t x0 = clip(gd::bl::clip_x0), x1 = clip(gd::bl::clip_x1);
            const int16_t y0 = clip(gd::bl::clip_y0), y1 = clip(gd::bl::clip_y1);
            const int16_t sx = ship().w(gd::ship::x), sy = ship().w(gd::ship::y);
            // The item goes only when its whole sprite is outside: with a left edge of 0 and a
            // half width of 8, x = -8 still stays and -9 is removed.
            if (int16_t(x + ihw) < x0 || int16_t(x - ihw) > x1 || int16_t(y + ihh) < y0 || int16_t(y - ihh) > y1) {
                mem_write8(fs, uint16_t(s + gd::item_rec::type), gd::item_rec::FREE);
            } else if (int16_t(sx + shw) >= int16_t(x - ihw) && int16_t(sx - shw) <= int16_t(x + ihw) &&
                       int16_t(sy + shh) >= int16_t(y - ihh) && int16_t(sy - shh) <= int16_t(y + ihh)) {
                mem_write8(fs, uint16_t(gd::fd::sfx_request + 2), 1);
                mem_write32(fs, gd::fd::score, mem_read32(fs, gd::fd::score) + 93);
                apply_item(cpu, letter);
                // The table is indexed from 'p', so it needs entries up to 11 for '{'. An entry of
                // NO_VOICE skips the sound.
                const uint8_t voice = mem_read8(dgroup_seg(), uint16_t(gd::dg::weapon_voice + (letter - 'p')));
                if (voice != kb::NO_VOICE) play_effect(cpu, ITEM_SEG, 0x0300, voice);
                // The slot is given up only after the effect has run. With 'w' the destroyed
                // enemies may drop items of their own, and a slot freed earlier could be taken by
                // one of them and then wiped by this write.
                mem_write8(fs, uint16_t(s + gd::item_rec::type), gd::item_rec::FREE);
            }
        }
        if (i + 1 < gd::ITEMS) back_edge(cpu, image_address(ITEM_SEG, 0x0318));
    }
    leave_frame(cpu);
    retf(cpu);
}
