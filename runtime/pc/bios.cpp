/*
 * Plays the interrupt side of the PC: bios_setup points the vector table at native routines, and
 * deliver_irq runs whatever routine the vector names at that moment, so a program may install its
 * own. The handler finds FLAGS, CS and IP on the guest stack and has to remove them itself, as
 * iret_frame does for the native ones. bios_setup must follow guest_mem_clear, which would erase
 * the vectors.
 */
#include "runtime/pc/bios.h"

#include <cstdio>

#include "runtime/calls/calls.h"
#include "runtime/host/clock.h"
#include "runtime/host/poll.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/ports.h"
#include "runtime/video/vga.h"

uint32_t unhandled_irq_reports = 0;

namespace {

// What an IRET does to the state: IP and CS are dropped (the native caller
// restores CS), IF and DF come back from the pushed FLAGS word.
void iret_frame(CpuState* cpu) {
    cpu->SP = uint16_t(cpu->SP + 4);
    uint16_t flags = mem_read16(cpu->SS, cpu->SP);
    cpu->SP = uint16_t(cpu->SP + 2);
    cpu->IF = (flags >> 9) & 1;
    cpu->DF = (flags >> 10) & 1;
}

}  // namespace

void bios_setup() {
    for (uint32_t v = 0; v < 256; ++v) {
        guest_mem[v * 4 + 0] = uint8_t(BIOS_IRET_OFF);
        guest_mem[v * 4 + 1] = uint8_t(BIOS_IRET_OFF >> 8);
        guest_mem[v * 4 + 2] = uint8_t(BIOS_SEG);
        guest_mem[v * 4 + 3] = uint8_t(BIOS_SEG >> 8);
    }
    // The loop bypasses the counting accessors, so its 1024 bytes are added by hand.
    guest_write_count += 256 * 4;
    // These two replace entries the loop has just filled, so they have to come after it.
    mem_write16(0, 0x08 * 4, BIOS_INT08_OFF);
    mem_write16(0, 0x09 * 4, BIOS_INT09_OFF);

    far_register_abs(BIOS_SEG, BIOS_INT08_OFF, bios_int08, "bios_int08", 0);
    far_register_abs(BIOS_SEG, BIOS_INT09_OFF, bios_int09, "bios_int09", 0);
    far_register_abs(BIOS_SEG, BIOS_IRET_OFF, bios_iret, "bios_iret", 0);

    poll_hook = host_poll;
    vga_state.retrace_probe = vretrace_probe;
    host_schedule_start(double(host_time_us()));
}

void deliver_irq(CpuState* cpu, int irq) {
    uint16_t vector = uint16_t(8 + irq);
    uint16_t off = mem_read16(0, uint16_t(vector * 4));
    uint16_t seg = mem_read16(0, uint16_t(vector * 4 + 2));
    const FarEntry* e = far_lookup(seg, off);
    if (!e || !e->routine) {
        if (unhandled_irq_reports++ == 0)
            std::fprintf(stderr, "IRQ%d: vector %04X:%04X has no handler\n", irq, seg, off);
        return;
    }
    // Pushed before IF is cleared, so that the handler's return restores the old value: IF 1 and
    // DF 0 give 0x0202.
    push16(cpu, uint16_t(0x0002 | cpu->IF << 9 | cpu->DF << 10));
    push16(cpu, cpu->CS);
    push16(cpu, 0xFFFF);
    uint16_t saved_cs = cpu->CS;
    cpu->IF = 0;
    cpu->CS = seg;
    run_interrupt_handler(cpu, e->routine);
    cpu->CS = saved_cs;
    if (irq == 0)
        ++host_counters.timer_irqs;
    else
        ++host_counters.keyboard_irqs;
}

void bios_iret(CpuState* cpu) { iret_frame(cpu); }

void bios_int08(CpuState* cpu) {
    uint32_t ticks = mem_read32(BIOS_DATA_SEG, BIOS_TICKS_OFF) + 1;
    // A count of 0x1800AF becomes 0x1800B0 here, so 0 is stored and the midnight flag is set.
    if (ticks >= BIOS_TICKS_PER_DAY) {
        ticks = 0;
        mem_write8(BIOS_DATA_SEG, BIOS_MIDNIGHT_OFF, 1);
    }
    mem_write16(BIOS_DATA_SEG, BIOS_TICKS_OFF, uint16_t(ticks));
    mem_write16(BIOS_DATA_SEG, uint16_t(BIOS_TICKS_OFF + 2), uint16_t(ticks >> 16));
    iret_frame(cpu);
}

void bios_int09(CpuState* cpu) {
    (void)port_in8(0x60);  // consumed as the BIOS would, without a buffer
    iret_frame(cpu);
}

void bios_reset() { unhandled_irq_reports = 0; }
