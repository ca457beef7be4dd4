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

// ---- game services -----------------------------------------------------------
void f_0000_0000(CpuState* cpu);  // builds every sprite animation link
void f_0000_00D8(CpuState* cpu);  // (first, last): each sprite links to itself
void f_0000_0118(CpuState* cpu);  // (first, last): a ring of sprites
void f_04A4_000E(CpuState* cpu);  // start-up
void f_04A4_0104(CpuState* cpu);  // stage background onto the draw page
void f_04A4_0B74(CpuState* cpu);  // (table off, table seg, first, count): DAC upload
void f_04A4_0C1F(CpuState* cpu);  // (ax): int 10h
void f_04A4_0C33(CpuState* cpu);  // quit
void f_04A4_0CCA(CpuState* cpu);  // (dir): palette fade
void f_04A4_107D(CpuState* cpu);  // (x, y, colour): one pixel
void f_04A4_10D2(CpuState* cpu);  // (colour): fills the draw page
void f_04A4_1107(CpuState* cpu);  // page flip
void f_04A4_1121(CpuState* cpu);  // (source page): latched page copy
void f_04A4_116C(CpuState* cpu);  // (mode): write mode
void f_04A4_1189(CpuState* cpu);  // (mask): map mask
void f_04A4_11A1(CpuState* cpu);  // waits for the next vertical retrace
void f_04A4_11C6(CpuState* cpu);  // releases sprites and songs
void f_04A4_11DF(CpuState* cpu);  // releases sprites
void f_04A4_125E(CpuState* cpu);  // releases songs
void f_04A4_12D6(CpuState* cpu);  // (page, sx, sy, dx, dy, w, h): rectangle copy
void f_0C6A_0006(CpuState* cpu);  // installs the keyboard handler
void f_0C6A_0110(CpuState* cpu);  // restores the old keyboard vector
void f_0C6A_0139(CpuState* cpu);  // keyboard interrupt handler
void f_0C6A_0903(CpuState* cpu);  // (scan): ASCII code or 0
void f_0C6A_0A35(CpuState* cpu);  // (x, y, buffer, max_len): text entry
void f_0D81_05DD(CpuState* cpu);  // printer-port pad poll
void f_0E0C_0008(CpuState* cpu);  // installs the game timer
void f_0E0C_0053(CpuState* cpu);  // removes the game timer
void f_0E0C_0090(CpuState* cpu);  // (frequency): speaker tone
void f_0E0C_014B(CpuState* cpu);  // speaker off
void f_0E0C_016A(CpuState* cpu);  // timer interrupt handler
void f_0E0C_0261(CpuState* cpu);  // (n): key-interruptible delay
void f_0E39_000C(CpuState* cpu);  // stage backdrop set-up: pages A800/AC00 and the layers
void f_0E39_090F(CpuState* cpu);  // per-frame motion of the backdrop layers
void f_0E39_0BF6(CpuState* cpu);  // puts back the stage-4 picture over the boss in page A800
void f_116B_0004(CpuState* cpu);  // start-up loading
void f_116B_05F9(CpuState* cpu);  // loads the flagged sprites
void f_116B_089D(CpuState* cpu);  // (x, y, colour, string): 8x8 text
void f_116B_091E(CpuState* cpu);  // (x, y, colour, string): 8x16 and Hangul text
void f_116B_0DE9(CpuState* cpu);  // (source, destination, count): RLE decoder

// ---- music driver and tick scheduler ----------------------------------------
void f_030C_0002(CpuState* cpu);  // installs the music scheduler once
void f_030C_002C(CpuState* cpu);  // starts song song_number; AX = 1, or 0 when not installed
void f_030C_00D5(CpuState* cpu);  // music shutdown
void f_030C_0475(CpuState* cpu);  // stops the song and silences the device
void f_030C_0537(CpuState* cpu);  // the scheduler's idle rate
void f_030C_141C(CpuState* cpu);  // music init: device handlers, scheduler
void f_1337_0021(CpuState* cpu);  // AX = divisor: PIT channel 0
void f_1337_0030(CpuState* cpu);  // (flag): interrupts off or on
void f_1337_0040(CpuState* cpu);  // (rate): scheduler rate
void f_1337_0064(CpuState* cpu);  // installs the music scheduler on int 8
void f_1337_00AC(CpuState* cpu);  // removes the music scheduler
void f_1337_00C4(CpuState* cpu);  // (count): arms the music countdown
void f_1337_00D3(CpuState* cpu);  // music scheduler's timer interrupt handler
