// The recompiled routines of the DOS program, by load-relative segment and
// offset. Each lives in the file of its module and is reached only through
// call_far; this list declares the ones that exist, for the registration
// table in game/register_recompiled.cpp.
#pragma once
#include "runtime/cpu/cpu.h"

struct RecompiledRoutine {
    uint16_t rel_seg;
    uint16_t off;
    const char* name;
    uint32_t flags;
    void (*routine)(CpuState* cpu);  // null while the routine is not written yet
};

// The table of all 184 routines, in ascending address order with
// f_1337_00D3 last.
extern const RecompiledRoutine recompiled_routines[184];

// Registers every routine of the table that exists.
void register_recompiled();
