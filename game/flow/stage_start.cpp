// Stage start: the stage card with its announcement clip, the backdrop,
// the stage's enemy timeline from "stage.dat", its sprite set and songs,
// the reset of the ship's position and the stage variables, empty object
// tables and the stage's first frame.
#include "game/routines.h"
#include "game/services/guest_calls.h"

using namespace recomp;
using namespace svc;

namespace {
constexpr uint16_t FLOW_SEG = 0x0000;
constexpr uint16_t STAGE_BLOCK_BYTES = 4096;

uint16_t sprite_addr(uint8_t n) { return gd::sprite_record(n); }

void need_sprite(uint8_t n) { mem_write8(far_seg(), uint16_t(gd::fd::sprite_needed + n), 1); }

// A routine of another module without arguments.
void call_plain(CpuState* cpu, uint16_t rel_seg, uint16_t off, uint16_t ret_ip) {
    call_with(cpu, nullptr, rel_seg, off, FLOW_SEG, ret_ip, {});
}

void draw_sprite(CpuState* cpu, uint16_t ret_ip, int16_t x, int16_t y, uint8_t n) {
    call_native(cpu, native::blit_sprite, FLOW_SEG, ret_ip, {uint16_t(x), uint16_t(y), sprite_addr(n), far_seg()});
}

// _fmemset(sprite_needed + first, value, count).
void set_needed(CpuState* cpu, uint16_t ret_ip, uint16_t first, uint8_t value, uint16_t count) {
    call_native(cpu, native::fmemset, FLOW_SEG, ret_ip,
                {uint16_t(gd::fd::sprite_needed + first), far_seg(), value, count});
}
}  // namespace

void f_0000_2ABF(CpuState* cpu) {
    set_needed(cpu, 0x2AD0, 7, 1, 148);
    // {first, count} pairs cleared again, as a table on the stack.
    static constexpr uint16_t cleared[3][2] = {{16, 23}, {104, 1}, {124, 1}};
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - sizeof cleared);
    for (int i = 0; i < 3; ++i) {
        mem_write16(cpu->SS, uint16_t(cpu->BP - 12 + 4 * i), cleared[i][0]);
        mem_write16(cpu->SS, uint16_t(cpu->BP - 10 + 4 * i), cleared[i][1]);
    }
    for (int i = 0; i < 3; ++i) {
        const uint16_t first = mem_read16(cpu->SS, uint16_t(cpu->BP - 12 + 4 * i));
        const uint16_t count = mem_read16(cpu->SS, uint16_t(cpu->BP - 10 + 4 * i));
        set_needed(cpu, uint16_t(0x2B00 + 8 * i), first, 0, count);
        if (i < 2) back_edge(cpu, 0x2B20);
    }
    leave_frame(cpu);
    for (uint8_t n : {23, 105, 174, 197, 198, 199}) need_sprite(n);
    const uint8_t s = mem_read8(far_seg(), gd::fd::stage_index);
    need_sprite(uint8_t(16 + s));
    if (s == 4) need_sprite(22);
    retf(cpu);
}

void f_0000_27FF(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const uint8_t s = mem_read8(fs, gd::fd::stage_index);

    call_plain(cpu, 0x030C, 0x0475, 0x2806);             // song stop
    call_plain(cpu, 0x04A4, 0x11C6, 0x280B);             // free sprites and songs
    call_with(cpu, nullptr, 0x04A4, 0x10D2, FLOW_SEG, 0x2814, {0});  // clear the draw page

    // The stage card.
    for (uint8_t n : {uint8_t(0xBB), uint8_t(0xBC), uint8_t(0xB0 + 2 * s), uint8_t(0xAF + 2 * s)}) need_sprite(n);
    call_plain(cpu, 0x116B, 0x05F9, 0x2838);
    call_with(cpu, nullptr, 0x113E, 0x0178, FLOW_SEG, 0x2844, {uint16_t(s + 2)});  // announcement clip
    draw_sprite(cpu, 0x2856, 160, 100, 0xBC);
    draw_sprite(cpu, 0x2868, 150, 90, 0xBB);
    draw_sprite(cpu, 0x287E, 192, 90, uint8_t(0xAF + 2 * s));
    draw_sprite(cpu, 0x2894, 160, 110, uint8_t(0xB0 + 2 * s));
    call_native(cpu, native::blit_show_page, FLOW_SEG, 0x2899, {});
    call_with(cpu, nullptr, 0x04A4, 0x0CCA, FLOW_SEG, 0x28A3, {0});  // fade in
    call_plain(cpu, 0x113E, 0x010D, 0x28A8);                          // play the clip
    while (mem_read16(dg, gd::dg::ctv_status) != 0) back_edge(cpu, 0x28B0);

    call_plain(cpu, 0x0E39, 0x000C, 0x28B5);  // backdrop set-up

    // The stage's block of the timeline.
    call_native(cpu, native::fopen, FLOW_SEG, 0x28C5, {gd::dg::str_stage_dat, dg, gd::dg::str_stage_dat_mode, dg});
    write_far(fs, gd::fd::file_handle, result_far(cpu));
    cpu->AX = s;
    cpu->DX = 0;
    cpu->CX = 12;
    call(cpu, nullptr, native::aFlshl.seg, native::aFlshl.off, FLOW_SEG, 0x28DB);
    const uint32_t offset = cpu->AX | uint32_t(cpu->DX) << 16;
    FarPtr f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fseek, FLOW_SEG, 0x28F0, {f.off, f.seg, uint16_t(offset), uint16_t(offset >> 16), 0});
    f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fread, FLOW_SEG, 0x290C, {gd::fd::stage_spawns, fs, STAGE_BLOCK_BYTES, 1, f.off, f.seg});
    f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fclose, FLOW_SEG, 0x291E, {f.off, f.seg});

    call_plain(cpu, 0x04A4, 0x11C6, 0x2923);  // free again
    call(cpu, f_0000_2ABF, FLOW_SEG, 0x2ABF, FLOW_SEG, 0x2928);
    call_plain(cpu, 0x116B, 0x05F9, 0x292D);

    // Songs: the stage song and the four shared ones.
    mem_write8(dg, gd::dg::song_number, uint8_t(s + 5));
    call_native(cpu, native::fmemset, FLOW_SEG, 0x2945, {gd::fd::song_needed, fs, 1, 4});
    mem_write8(fs, uint16_t(gd::fd::song_needed + s + 5), 1);
    call_plain(cpu, 0x030C, 0x16AA, 0x2957);
    call_with(cpu, nullptr, 0x113E, 0x0178, FLOW_SEG, 0x2961, {8});  // voice effects
    call_with(cpu, nullptr, 0x04A4, 0x0CCA, FLOW_SEG, 0x296B, {1});  // fade out

    // Ship and stage variables.
    constexpr uint16_t ship = gd::fd::player_ship;
    mem_write16(fs, ship + gd::ship::x, 0);
    mem_write16(fs, ship + gd::ship::y, 100);
    mem_write8(fs, ship + gd::ship::shots_in_flight, 0);
    mem_write8(fs, ship + gd::ship::entry_timer, 0);
    mem_write8(fs, gd::fd::frame_latch, 1);
    mem_write16(fs, gd::fd::boss, 0);
    mem_write8(fs, gd::fd::boss_phase, 0);
    mem_write16(fs, gd::fd::stage_progress, 0);

    // Empty object tables, then the first frame.
    call_plain(cpu, 0x0A90, 0x000A, 0x29B0);
    call_plain(cpu, 0x078E, 0x0008, 0x29B5);
    call_plain(cpu, 0x0D24, 0x0006, 0x29BA);
    call_plain(cpu, 0x05FC, 0x141F, 0x29BF);
    call_plain(cpu, 0x04A4, 0x0104, 0x29C4);
    call_plain(cpu, FLOW_SEG, 0x1D38, 0x29C9);
    retf(cpu);
}
