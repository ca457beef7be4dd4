// What only the gameplay objects share: their records in far_data_seg (the
// player ship, the boss, the enemy and shot tables) and the calls between
// their modules (hit test, free-slot finders, bullets, enemy damage).
#pragma once
#include <cstdint>

#include "game/guest_calls.h"
#include "image/object_states.h"
#include "image/sprites.h"

namespace obj {

// A record in far_data_seg: its signed words and bytes by field offset.
struct Rec {
    uint16_t fs, at;
    int16_t w(uint16_t f) const { return int16_t(mem_read16(fs, uint16_t(at + f))); }
    uint8_t b(uint16_t f) const { return mem_read8(fs, uint16_t(at + f)); }
    void set_w(uint16_t f, int16_t v) const { mem_write16(fs, uint16_t(at + f), uint16_t(v)); }
    void set_b(uint16_t f, uint8_t v) const { mem_write8(fs, uint16_t(at + f), v); }
};

// The param of a special shot without a target.
constexpr int16_t NO_TARGET = 100;

// Slot i of a ShotRecord table of far_data_seg, and whether it is free.
inline uint16_t shot_slot(uint16_t table, int i) { return uint16_t(table + gd::shot_rec::size * i); }
inline bool shot_free(uint16_t table, int i) { return mem_read16(game::far_seg(), shot_slot(table, i)) == 0; }
inline Rec shot(uint16_t table, int i) { return {game::far_seg(), shot_slot(table, i)}; }
// Enemy slot e, the boss and the player ship.
inline uint16_t enemy_slot(int e) { return uint16_t(gd::fd::enemies + gd::enemy_rec::size * e); }
inline Rec enemy(int e) { return {game::far_seg(), enemy_slot(e)}; }
inline Rec boss() { return {game::far_seg(), gd::fd::boss}; }
inline Rec ship() { return {game::far_seg(), gd::fd::player_ship}; }

// The sprite hit test f_0000_2BB0 of sprites a and b at two positions
// (precise: also pixel by pixel).
inline bool hit_test(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, uint8_t a, uint8_t b, int16_t xa, int16_t ya,
                     int16_t xb, int16_t yb, uint16_t precise) {
    game::call_routine(cpu, game::MAIN_SEG, 0x2BB0, caller_seg, ret_ip,
                       {a, b, uint16_t(xa), uint16_t(ya), uint16_t(xb), uint16_t(yb), precise});
    return cpu->AX != 0;
}

// The compass: the direction of (dx, dy), and the vector of a direction
// written through two far pointers to words.
inline int16_t compass_dir(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t dx, int16_t dy) {
    return int16_t(game::call_routine(cpu, game::SHOT_SEG, 0x2DE9, caller_seg, ret_ip, {uint16_t(dx), uint16_t(dy)}));
}
inline void compass_vector(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t dir, const Rec& r,
                           uint16_t x_field, uint16_t y_field) {
    game::call_routine(cpu, game::SHOT_SEG, 0x2C6C, caller_seg, ret_ip,
                       {uint16_t(dir), uint16_t(r.at + x_field), r.fs, uint16_t(r.at + y_field), r.fs});
}

// One enemy bullet (f_078E_2B20) and the removal of bullet i.
inline void fire_bullet(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int16_t dir, int16_t hp, uint8_t kind,
                        uint8_t sprite, int16_t x, int16_t y, int16_t speed) {
    game::call_routine(cpu, game::SHOT_SEG, 0x2B20, caller_seg, ret_ip,
                       {uint16_t(dir), uint16_t(hp), kind, sprite, uint16_t(x), uint16_t(y), uint16_t(speed)});
}
inline void remove_bullet(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int i) {
    game::call_routine(cpu, game::SHOT_SEG, 0x2AE4, caller_seg, ret_ip, {uint16_t(i)});
}

// One hit point off enemy e (scored), and its destruction.
inline void hit_enemy(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int e) {
    game::call_routine(cpu, game::ENEMY_SEG, 0x1C6A, caller_seg, ret_ip, {uint16_t(e)});
}
inline void destroy_enemy(CpuState* cpu, uint16_t caller_seg, uint16_t ret_ip, int e) {
    game::call_routine(cpu, game::ENEMY_SEG, 0x1CD6, caller_seg, ret_ip, {uint16_t(e)});
}

// The counting free-slot finders of the main-gun shots (slots 0..14) and
// the special shots: (free slots << 8) + the highest free index, or
// game::NO_SLOT.
inline uint16_t free_main_shots(CpuState* cpu, uint16_t ret_ip) {
    return game::call_routine(cpu, game::SHOT_SEG, 0x0B73, game::SHOT_SEG, ret_ip);
}
inline uint16_t free_specials(CpuState* cpu, uint16_t ret_ip) {
    return game::call_routine(cpu, game::SHOT_SEG, 0x0BFA, game::SHOT_SEG, ret_ip);
}

}  // namespace obj
