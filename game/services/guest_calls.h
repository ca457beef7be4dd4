// How the game-service routines call natives and other routines: word
// arguments pushed right to left, CALL FAR through recomp::call, and the
// arguments removed again by the caller (C convention). Also the run-time
// segments of the game's data areas.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/services/game_data.h"
#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"

namespace svc {

inline uint16_t far_seg() { return recomp::seg(gd::FAR_DATA_REL); }
inline uint16_t dgroup_seg() { return recomp::seg(gd::DGROUP_REL); }
inline uint16_t blit_seg() { return recomp::seg(gd::BLITTER_REL); }

struct FarPtr {
    uint16_t off;
    uint16_t seg;
};
inline FarPtr read_far(uint16_t seg, uint16_t off) { return {mem_read16(seg, off), mem_read16(seg, uint16_t(off + 2))}; }
inline void write_far(uint16_t seg, uint16_t off, FarPtr p) {
    mem_write16(seg, off, p.off);
    mem_write16(seg, uint16_t(off + 2), p.seg);
}
inline FarPtr result_far(const CpuState* cpu) { return {cpu->AX, cpu->DX}; }

// Pushes the arguments right to left, so that the first lies nearest the
// return address.
inline void push_words(CpuState* cpu, std::initializer_list<uint16_t> args) {
    for (const uint16_t* p = args.end(); p != args.begin();) recomp::push(cpu, *--p);
}

// CALL FAR to a routine (null: resolved through the registry) with word
// arguments; the caller removes them afterwards.
inline void call_with(CpuState* cpu, GuestRoutine routine, uint16_t rel_seg, uint16_t off, uint16_t caller_seg,
                      uint16_t ret_ip, std::initializer_list<uint16_t> args) {
    push_words(cpu, args);
    recomp::call(cpu, routine, rel_seg, off, caller_seg, ret_ip);
    cpu->SP = uint16_t(cpu->SP + 2 * args.size());
}

// CALL FAR to a native with word arguments removed by the caller.
inline void call_native(CpuState* cpu, native::Entry e, uint16_t caller_seg, uint16_t ret_ip,
                        std::initializer_list<uint16_t> args) {
    call_with(cpu, nullptr, e.seg, e.off, caller_seg, ret_ip, args);
}

// The long-arithmetic natives remove their own eight argument bytes.
inline uint32_t call_long_op(CpuState* cpu, native::Entry e, uint16_t caller_seg, uint16_t ret_ip, uint32_t a,
                             uint32_t b) {
    push_words(cpu, {uint16_t(a), uint16_t(a >> 16), uint16_t(b), uint16_t(b >> 16)});
    recomp::call(cpu, nullptr, e.seg, e.off, caller_seg, ret_ip);
    return cpu->AX | uint32_t(cpu->DX) << 16;
}

// The frame of the program's interrupt routines: AX, CX, DX, BX, SP, BP,
// SI, DI, DS and ES pushed in that order (the frame _chain_intr reads),
// BP at the frame, DS = DGROUP and the direction flag cleared; and the way
// out that restores them and returns with IRET.
inline void interrupt_entry(CpuState* cpu) {
    const uint16_t saved_sp = cpu->SP;
    for (uint16_t r : {cpu->AX, cpu->CX, cpu->DX, cpu->BX, saved_sp, cpu->BP, cpu->SI, cpu->DI, cpu->DS, cpu->ES})
        recomp::push(cpu, r);
    cpu->BP = cpu->SP;
    cpu->DS = dgroup_seg();
    cpu->DF = 0;
}
inline void interrupt_return(CpuState* cpu) {
    cpu->ES = recomp::pop(cpu);
    cpu->DS = recomp::pop(cpu);
    cpu->DI = recomp::pop(cpu);
    cpu->SI = recomp::pop(cpu);
    cpu->BP = recomp::pop(cpu);
    recomp::pop(cpu);  // the pushed SP
    cpu->BX = recomp::pop(cpu);
    cpu->DX = recomp::pop(cpu);
    cpu->CX = recomp::pop(cpu);
    cpu->AX = recomp::pop(cpu);
    recomp::iret(cpu);
}

}  // namespace svc

// Host-side bookkeeping of the game services that outlives single calls
// (which sprite records own a live pixel block); cleared for a new run.
void services_reset();
