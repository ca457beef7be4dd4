// Helpers that every recompiled routine uses to behave as its 16-bit
// original did: stack and flag-word operations, returns, string
// instructions that follow DF, loop back-edge polls and the faults of
// switches and computed jumps. Memory goes through the inline accessors of
// runtime/memory/memory.h, which do the VGA routing and write counting.
#pragma once
#include <cstdint>

#include "runtime/calls/calls.h"
#include "runtime/cpu/cpu.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/ports.h"

namespace recomp {

// ---- registers -------------------------------------------------------------
inline uint8_t lo(uint16_t r) { return uint8_t(r); }
inline uint8_t hi(uint16_t r) { return uint8_t(r >> 8); }
inline void set_lo(uint16_t& r, uint8_t v) { r = uint16_t((r & 0xFF00) | v); }
inline void set_hi(uint16_t& r, uint8_t v) { r = uint16_t((r & 0x00FF) | v << 8); }

// Run-time segment of a load-relative paragraph (a relocated constant).
inline uint16_t seg(uint16_t rel) { return uint16_t(load_segment + rel); }

// ---- stack -------------------------------------------------------------------
inline void push(CpuState* cpu, uint16_t v) { push16(cpu, v); }
inline uint16_t pop(CpuState* cpu) { return pop16(cpu); }

// Word argument n (0 = first) of a far routine, read as on entry: the
// return address occupies SS:SP..SP+3.
inline uint16_t arg(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }

// PUSH BP / MOV BP,SP, and its undo (MOV SP,BP / POP BP).
inline void enter_frame(CpuState* cpu) {
    push16(cpu, cpu->BP);
    cpu->BP = cpu->SP;
}
inline void leave_frame(CpuState* cpu) {
    cpu->SP = cpu->BP;
    cpu->BP = pop16(cpu);
}
// Word argument n once the frame is set up: [BP+6+2n].
inline uint16_t frame_arg(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->BP + 6 + 2 * n)); }

inline void pushf(CpuState* cpu) { push16(cpu, flags_word(cpu)); }
inline void popf(CpuState* cpu) { set_flags_word(cpu, pop16(cpu)); }

// RETF n: IP and CS off the stack, then the immediate. The native caller
// restores CS itself.
inline void retf(CpuState* cpu, uint16_t imm = 0) { cpu->SP = uint16_t(cpu->SP + 4 + imm); }

// IRET: IP, CS and FLAGS off the stack; the flags come from the word.
inline void iret(CpuState* cpu) {
    cpu->SP = uint16_t(cpu->SP + 4);
    set_flags_word(cpu, pop16(cpu));
}

// CALL FAR to a constant address. caller_rel_seg is the calling routine's
// own load-relative segment; ret_ip the offset after the 16-bit CALL.
inline void call(CpuState* cpu, GuestRoutine routine, uint16_t rel_seg, uint16_t off, uint16_t caller_rel_seg,
                 uint16_t ret_ip) {
    call_far(cpu, routine, rel_seg, off, seg(caller_rel_seg), ret_ip);
}

// CALL FAR through memory: the target segment is the absolute run-time
// value the routine read from guest memory.
inline void call_indirect(CpuState* cpu, uint16_t abs_seg, uint16_t off, uint16_t caller_rel_seg, uint16_t ret_ip) {
    call_far_indirect(cpu, abs_seg, off, seg(caller_rel_seg), ret_ip);
}

// ---- ports -----------------------------------------------------------------------
// IN AL,port; OUT port,AL; OUT DX,AX.
inline void in_al(CpuState* cpu, uint16_t port) { set_lo(cpu->AX, port_in8(port)); }
inline void out_al(CpuState* cpu, uint16_t port) { port_out8(port, lo(cpu->AX)); }
inline void out_ax(CpuState* cpu, uint16_t port) { port_out16(port, cpu->AX); }

// ---- loops and jumps ---------------------------------------------------------
// Every taken backward jump: the poll budget counts down and, when it runs
// out (or the loop has written a quantum of bytes since the last poll), the
// host gets its poll with the jump's image address. CpuState and guest
// memory must be exact here.
inline bool poll_writes_due() { return guest_write_count - poll_write_mark >= POLL_WRITE_QUANTUM; }
inline void back_edge(CpuState* cpu, uint32_t jump_image_addr) {
    if (--poll_budget <= 0 || poll_writes_due()) poll(cpu, jump_image_addr);
}
// Between two elements of a long REP string instruction, where a PC takes
// pending interrupts: polls once a quantum of bytes has been written.
inline void string_poll(CpuState* cpu, uint32_t rep_image_addr) {
    if (poll_writes_due()) poll(cpu, rep_image_addr);
}

[[noreturn]] inline void switch_fault(CpuState* cpu, uint32_t jump_image_addr) {
    recomp_fault(cpu, 4, jump_image_addr, "switch");
}
[[noreturn]] inline void computed_jump_fault(CpuState* cpu, uint32_t jump_image_addr) {
    recomp_fault(cpu, 4, jump_image_addr, "computed jmp");
}

// ---- string instructions (DS:SI source, ES:DI destination, DF direction) ---
inline uint16_t string_step(const CpuState* cpu, int size) { return uint16_t(cpu->DF ? -size : size); }

inline void movsb(CpuState* cpu) {
    mem_write8(cpu->ES, cpu->DI, mem_read8(cpu->DS, cpu->SI));
    cpu->SI = uint16_t(cpu->SI + string_step(cpu, 1));
    cpu->DI = uint16_t(cpu->DI + string_step(cpu, 1));
}
inline void movsw(CpuState* cpu) {
    mem_write16(cpu->ES, cpu->DI, mem_read16(cpu->DS, cpu->SI));
    cpu->SI = uint16_t(cpu->SI + string_step(cpu, 2));
    cpu->DI = uint16_t(cpu->DI + string_step(cpu, 2));
}
inline void stosb(CpuState* cpu) {
    mem_write8(cpu->ES, cpu->DI, lo(cpu->AX));
    cpu->DI = uint16_t(cpu->DI + string_step(cpu, 1));
}
inline void stosw(CpuState* cpu) {
    mem_write16(cpu->ES, cpu->DI, cpu->AX);
    cpu->DI = uint16_t(cpu->DI + string_step(cpu, 2));
}
inline void lodsb(CpuState* cpu) {
    set_lo(cpu->AX, mem_read8(cpu->DS, cpu->SI));
    cpu->SI = uint16_t(cpu->SI + string_step(cpu, 1));
}
inline void lodsw(CpuState* cpu) {
    cpu->AX = mem_read16(cpu->DS, cpu->SI);
    cpu->SI = uint16_t(cpu->SI + string_step(cpu, 2));
}
// SCASB: compares AL with ES:DI (flags of AL - byte).
inline void scasb(CpuState* cpu) {
    sbb8(cpu_flags(cpu), lo(cpu->AX), mem_read8(cpu->ES, cpu->DI), 0);
    cpu->DI = uint16_t(cpu->DI + string_step(cpu, 1));
}
// CMPSB: compares DS:SI with ES:DI (flags of source - destination).
inline void cmpsb(CpuState* cpu) {
    sbb8(cpu_flags(cpu), mem_read8(cpu->DS, cpu->SI), mem_read8(cpu->ES, cpu->DI), 0);
    cpu->SI = uint16_t(cpu->SI + string_step(cpu, 1));
    cpu->DI = uint16_t(cpu->DI + string_step(cpu, 1));
}

// REP forms: repeat while CX is not 0, decrementing CX each time.
template <void (*Op)(CpuState*)>
inline void rep(CpuState* cpu) {
    while (cpu->CX != 0) {
        Op(cpu);
        --cpu->CX;
    }
}
// REPE/REPZ (stop when ZF = 0) and REPNE/REPNZ (stop when ZF = 1), for
// SCASB and CMPSB.
template <void (*Op)(CpuState*)>
inline void repe(CpuState* cpu) {
    while (cpu->CX != 0) {
        Op(cpu);
        --cpu->CX;
        if (!cpu->ZF) break;
    }
}
template <void (*Op)(CpuState*)>
inline void repne(CpuState* cpu) {
    while (cpu->CX != 0) {
        Op(cpu);
        --cpu->CX;
        if (cpu->ZF) break;
    }
}

}  // namespace recomp
