// The emulated 16-bit CPU: its register record and the flag helpers that
// recompiled code calls where an instruction's flags are not computed inline.
#pragma once
#include <cstdint>

struct CpuState {
    uint16_t AX, BX, CX, DX;
    uint16_t SI, DI, BP, SP;
    uint16_t CS, DS, ES, SS;         // absolute run-time paragraphs
    uint8_t CF, ZF, SF, OF, PF, AF;  // the six status flags, contiguous
    uint8_t DF;
    uint8_t IF;
};

// Index of each status flag inside a flags block (CF first).
enum FlagIndex { FLAG_CF = 0, FLAG_ZF, FLAG_SF, FLAG_OF, FLAG_PF, FLAG_AF };

inline uint8_t* cpu_flags(CpuState* cpu) { return &cpu->CF; }

// Parity of the low byte: 1 when it has an even number of set bits.
inline uint8_t parity8(uint32_t value) {
    uint32_t x = value & 0xFF;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return uint8_t(1 - (x & 1));
}

// The FLAGS word that PUSHF and an interrupt frame push, and its inverse
// for POPF and IRET.
uint16_t flags_word(const CpuState* cpu);
void set_flags_word(CpuState* cpu, uint16_t word);

uint16_t adc16(uint8_t* flags, uint16_t a, uint16_t b, unsigned carry_in);
uint8_t adc8(uint8_t* flags, uint8_t a, uint8_t b, unsigned carry_in);
uint16_t sbb16(uint8_t* flags, uint16_t a, uint16_t b, unsigned borrow_in);
uint8_t sbb8(uint8_t* flags, uint8_t a, uint8_t b, unsigned borrow_in);
uint16_t shl16(uint8_t* flags, uint16_t value, unsigned count);
uint16_t shr16(uint8_t* flags, uint16_t value, unsigned count);
uint8_t shr8(uint8_t* flags, uint8_t value, unsigned count);
uint16_t sar16(uint8_t* flags, uint16_t value, unsigned count);

// DX:AX divided by the divisor; a zero divisor or a quotient that does not
// fit ends the run with a division fault naming the image address.
void div16(CpuState* cpu, uint16_t divisor, uint32_t image_addr);
void idiv16(CpuState* cpu, int16_t divisor, uint32_t image_addr);
