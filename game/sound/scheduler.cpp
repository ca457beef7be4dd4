// The music tick scheduler: a timer-interrupt handler stacked above the
// game timer. It runs PIT channel 0 at the song's tick rate, counts the
// interrupts down to the next music event and calls the sequencer's music
// tick on its own stack, and it keeps the game timer going by adding up
// the PIT counts and chaining the old vector whenever they reach 0x4000.
// Its words live in its own code segment.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "runtime/dos/dos.h"
#include "runtime/pc/ports.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t MUSIC_TICK = 0x0F95;
constexpr uint16_t HANDLER_OFF = 0x00D3;
constexpr uint16_t GAME_TIMER_PERIOD = 0x4000;  // PIT counts of one game-timer tick

namespace s = gd::sched;

uint16_t cs() { return seg(SCHED_SEG); }
uint16_t get(uint16_t off) { return mem_read16(cs(), off); }
void put(uint16_t off, uint16_t v) { mem_write16(cs(), off, v); }

// PIT channel 0 divisor through the register-argument routine.
void set_divisor(CpuState* cpu, uint16_t divisor, uint16_t ret_ip) {
    cpu->AX = divisor;
    call(cpu, f_1337_0021, SCHED_SEG, 0x0021, SCHED_SEG, ret_ip);
}

// The flags pushed, interrupts off for the writes, the caller's flags back.
template <class Writes>
void with_interrupts_off(CpuState* cpu, Writes writes) {
    pushf(cpu);
    cpu->IF = 0;
    writes();
    popf(cpu);
}

void dos_vector(CpuState* cpu, uint8_t function) {
    set_hi(cpu->AX, function);
    set_lo(cpu->AX, 8);
    dos_int(cpu, 0x21);
}
}  // namespace

// AX = divisor: channel 0, low byte then high byte, mode 3, binary.
void f_1337_0021(CpuState* cpu) {
    port_out8(0x43, 0x36);
    port_out8(0x40, lo(cpu->AX));
    port_out8(0x40, hi(cpu->AX));
    retf(cpu);
}

// (flag): interrupts off for 0, on otherwise.
void f_1337_0030(CpuState* cpu) {
    cpu->IF = arg(cpu, 0) != 0 ? 1 : 0;
    retf(cpu);
}

// (rate): the divisor and the PIT together, with interrupts off.
void f_1337_0040(CpuState* cpu) {
    const uint16_t rate = arg(cpu, 0);
    with_interrupts_off(cpu, [&] {
        put(s::rate, rate);
        put(s::rate_zero, rate == 0 ? 1 : 0);
        set_divisor(cpu, rate, 0x005F);
    });
    retf(cpu);
}

// Hooks the handler into int 8, keeping the vector it finds.
void f_1337_0064(CpuState* cpu) {
    const uint16_t ax = cpu->AX, dx = cpu->DX, ds = cpu->DS, es = cpu->ES;
    set_divisor(cpu, 0, 0x006B);
    put(s::rate_zero, 1);
    put(s::rate, 0);
    put(s::accum, 0);
    mem_write8(cs(), s::busy, 0);
    put(s::ds, ds);
    dos_vector(cpu, 0x35);
    write_far(cs(), s::prev_vector, {cpu->BX, cpu->ES});
    cpu->DS = cs();
    cpu->DX = HANDLER_OFF;
    dos_vector(cpu, 0x25);
    cpu->AX = ax;
    cpu->DX = dx;
    cpu->DS = ds;
    cpu->ES = es;
    retf(cpu);
}

// The PIT back at the game timer's rate and int 8 back to what the
// install found.
void f_1337_00AC(CpuState* cpu) {
    const uint16_t ds = cpu->DS;
    set_divisor(cpu, GAME_TIMER_PERIOD, 0x00B3);
    const FarPtr prev = read_far(cs(), s::prev_vector);
    cpu->DX = prev.off;
    cpu->DS = prev.seg;
    dos_vector(cpu, 0x25);
    cpu->DS = ds;
    retf(cpu);
}

// (count): arms the countdown with interrupts off.
void f_1337_00C4(CpuState* cpu) {
    const uint16_t count = arg(cpu, 0);
    with_interrupts_off(cpu, [&] { put(s::countdown, count); });
    retf(cpu);
}

// Interrupt 8 while music is installed.
void f_1337_00D3(CpuState* cpu) {
    push(cpu, cpu->AX);
    cpu->AX = uint16_t(get(s::accum) + get(s::rate));
    put(s::accum, cpu->AX);
    if (int16_t(cpu->AX) >= int16_t(GAME_TIMER_PERIOD)) {
        put(s::accum, 0);
        // The game timer runs as if interrupted: it (or the BIOS it passes
        // the tick on to) ends the interrupt and comes back here, through
        // its IRET or through the unwinding of _chain_intr, which stops at
        // this far call because the game timer is registered as a handler.
        const FarPtr prev = read_far(cs(), s::prev_vector);
        pushf(cpu);
        call_indirect(cpu, prev.seg, prev.off, SCHED_SEG, 0x00F2);
    } else {
        port_out8(0x20, 0x20);
    }
    put(s::countdown, uint16_t(get(s::countdown) - 1));
    if (get(s::countdown) != 0 || mem_read8(cs(), s::busy) != 0) {
        cpu->AX = pop(cpu);
        iret(cpu);
        return;
    }

    for (uint16_t r : {cpu->BX, cpu->CX, cpu->DX, cpu->DS, cpu->ES, cpu->SI, cpu->DI, cpu->BP}) push(cpu, r);
    put(s::outer_ss, cpu->SS);
    put(s::outer_sp, cpu->SP);
    cpu->DS = cpu->ES = cpu->SS = get(s::ds);
    cpu->SP = gd::dg::music_tick_stack_top;
    for (;;) {
        mem_write8(cs(), s::busy, uint8_t(mem_read8(cs(), s::busy) + 1));
        cpu->IF = 1;
        call(cpu, nullptr, MUSIC_SEG, MUSIC_TICK, SCHED_SEG, 0x0139);
        cpu->IF = 0;
        mem_write8(cs(), s::busy, uint8_t(mem_read8(cs(), s::busy) - 1));
        const uint16_t overrun = uint16_t(-get(s::countdown));
        if (overrun < cpu->AX) {
            put(s::countdown, uint16_t(get(s::countdown) + cpu->AX));
            break;
        }
        put(s::countdown, 0);
        back_edge(cpu, image_address(SCHED_SEG, 0x0158));
    }
    cpu->SS = get(s::outer_ss);
    cpu->SP = get(s::outer_sp);
    cpu->IF = 1;
    cpu->BP = pop(cpu);
    cpu->DI = pop(cpu);
    cpu->SI = pop(cpu);
    cpu->ES = pop(cpu);
    cpu->DS = pop(cpu);
    cpu->DX = pop(cpu);
    cpu->CX = pop(cpu);
    cpu->BX = pop(cpu);
    cpu->AX = pop(cpu);
    iret(cpu);
}
