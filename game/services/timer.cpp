// The game's own timer: channel 0 at four times the BIOS rate, the
// interrupt-8 handler that paces frames through frame_latch and chains the
// BIOS tick every fourth time, the PC-speaker tone, and a delay that a key
// ends early.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "runtime/pc/ports.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t HANDLER_OFF = 0x016A;

using gd::dg::tick_count, gd::dg::speaker_music_freq, gd::dg::frame_tick_count, gd::dg::bios_chain_count;

}  // namespace

void f_0E0C_0008(CpuState* cpu) {
    call_native(cpu, native::dos_getvect, TIMER_SEG, 0x0012, {8});
    write_far(far_seg(), gd::fd::old_int8_vector, result_far(cpu));
    port_out8(0x43, 0x36);
    port_out8(0x40, 0x00);
    port_out8(0x40, 0x40);
    call_native(cpu, native::dos_setvect, TIMER_SEG, 0x0050, {8, HANDLER_OFF, seg(TIMER_SEG)});
    retf(cpu);
}

void f_0E0C_0053(CpuState* cpu) {
    port_out8(0x43, 0x36);
    port_out8(0x40, 0x00);
    port_out8(0x40, 0x00);
    FarPtr old = read_far(far_seg(), gd::fd::old_int8_vector);
    call_native(cpu, native::dos_setvect, TIMER_SEG, 0x0087, {8, old.off, old.seg});
    call_with(cpu, f_0E0C_014B, TIMER_SEG, 0x014B, TIMER_SEG, 0x008C, {});
    retf(cpu);
}

// (frequency): the speaker at that frequency, or off for 0. The note is
// remembered as the music's unless a sound effect is sounding.
void f_0E0C_0090(CpuState* cpu) {
    const uint16_t dg = dgroup_seg();
    const int16_t freq = int16_t(arg(cpu, 0));
    if (mem_read8(dg, gd::dg::speaker_effect_active) != 1) mem_write16(dg, speaker_music_freq, uint16_t(freq));
    if (freq == 0) {
        call_with(cpu, f_0E0C_014B, TIMER_SEG, 0x014B, TIMER_SEG, 0x00B2, {});
        retf(cpu);
        return;
    }
    const uint32_t divisor = call_long_op(cpu, native::aFldiv, TIMER_SEG, 0x00CA, 1193180, uint32_t(int32_t(freq)));
    const uint32_t low = call_long_op(cpu, native::aFlrem, TIMER_SEG, 0x00E0, divisor, 256);
    const uint32_t high = call_long_op(cpu, native::aFldiv, TIMER_SEG, 0x00F6, divisor, 256);
    call_native(cpu, native::outp, TIMER_SEG, 0x0108, {0x43, 0xB6});
    call_native(cpu, native::outp, TIMER_SEG, 0x0116, {0x42, uint16_t(low & 0xFF)});
    call_native(cpu, native::outp, TIMER_SEG, 0x0124, {0x42, uint16_t(high & 0xFF)});
    call_native(cpu, native::outp, TIMER_SEG, 0x0132, {0x61, 0x4F});
    retf(cpu);
}

void f_0E0C_014B(CpuState* cpu) {
    call_native(cpu, native::outp, TIMER_SEG, 0x0158, {0x61, 0x4C});
    retf(cpu);
}

// Interrupt 8: counts ticks, opens frame_latch every frame_ticks ticks
// (not while paused), ends speaker effects at frame boundaries and hands
// every fourth tick to the handler it replaced.
void f_0E0C_016A(CpuState* cpu) {
    interrupt_entry(cpu);
    const uint16_t dg = cpu->DS;

    mem_write32(dg, tick_count, mem_read32(dg, tick_count) + 1);
    mem_write16(dg, bios_chain_count, uint16_t(mem_read16(dg, bios_chain_count) + 1));
    mem_write16(dg, frame_tick_count, uint16_t(mem_read16(dg, frame_tick_count) + 1));

    if (int16_t(mem_read16(dg, frame_tick_count)) >= int16_t(mem_read16(dg, gd::dg::frame_ticks))) {
        if (mem_read8(dg, gd::dg::speaker_effect_active) != 0) {
            if (mem_read8(far_seg(), gd::fd::music_device) == gd::device::SPEAKER)
                call_with(cpu, f_0E0C_0090, TIMER_SEG, 0x0090, TIMER_SEG, 0x01C0, {mem_read16(dg, speaker_music_freq)});
            else
                call_native(cpu, native::outp, TIMER_SEG, 0x01D0, {0x61, 0x4C});
            mem_write8(dg, gd::dg::speaker_effect_active, 0);
        }
        mem_write16(dg, frame_tick_count, 0);
        const uint8_t state = mem_read8(far_seg(), gd::fd::play_state);
        if (state != gd::play::PAUSED && state != gd::play::BOSS_PAUSED) mem_write8(far_seg(), gd::fd::frame_latch, 0);
    }

    if (mem_read16(dg, bios_chain_count) >= 4) {
        mem_write16(dg, bios_chain_count, 0);
        FarPtr old = read_far(far_seg(), gd::fd::old_int8_vector);
        // The chained handler returns from the interrupt itself; when a
        // handler is running, control does not come back here.
        push_words(cpu, {old.off, old.seg});
        call(cpu, nullptr, native::chain_intr.seg, native::chain_intr.off, TIMER_SEG, 0x0238);
        return;
    }

    port_out8(0x20, 0x20);
    interrupt_return(cpu);
}

// (n): waits n / 18 timer ticks; returns 1 in AX as soon as a key is down,
// else 0.
void f_0E0C_0261(CpuState* cpu) {
    const int16_t n = int16_t(arg(cpu, 0));
    cpu->AX = 0;
    if (n < 18) {
        retf(cpu);
        return;
    }
    const uint16_t dg = dgroup_seg();
    mem_write32(dg, tick_count, 0);
    const uint32_t target = uint32_t(int32_t(n / 18));
    while (mem_read32(dg, tick_count) < target) {
        if (key_down()) {
            cpu->AX = 1;
            retf(cpu);
            return;
        }
        back_edge(cpu, image_address(TIMER_SEG, 0x02A6));
    }
    retf(cpu);
}
