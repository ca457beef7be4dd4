/*
 * Computes the results and status flags of 16-bit and 8-bit adds, subtracts and shifts, and
 * carries out the 16-bit divisions. The add, subtract and shift helpers return the result and
 * write 0 or 1 into the caller's flags block at the FlagIndex positions, taking ZF, SF and PF from
 * the result through two shared helpers. The divisions work on the CPU record itself, with the
 * dividend in DX:AX, and leave the flags alone. Two more functions pack the separate flag bytes
 * into a FLAGS word and unpack them.
 */
#include "runtime/cpu/cpu.h"

#include "runtime/calls/calls.h"

namespace {

void set_zsp16(uint8_t* f, uint16_t r) {
    f[FLAG_ZF] = r == 0;
    f[FLAG_SF] = uint8_t(r >> 15);
    f[FLAG_PF] = parity8(r);
}

void set_zsp8(uint8_t* f, uint8_t r) {
    f[FLAG_ZF] = r == 0;
    f[FLAG_SF] = uint8_t(r >> 7);
    f[FLAG_PF] = parity8(r);
}

}  // namespace

// The flag bytes are shifted in unmasked, so they must hold 0 or 1. Bit 1 is set in every word: CF
// and ZF alone give 0x0043.
uint16_t flags_word(const CpuState* cpu) {
    return uint16_t(cpu->CF | 0x0002 | cpu->PF << 2 | cpu->AF << 4 | cpu->ZF << 6 | cpu->SF << 7 | cpu->IF << 9 |
                    cpu->DF << 10 | cpu->OF << 11);
}

void set_flags_word(CpuState* cpu, uint16_t w) {
    cpu->CF = w & 1;
    cpu->PF = (w >> 2) & 1;
    cpu->AF = (w >> 4) & 1;
    cpu->ZF = (w >> 6) & 1;
    cpu->SF = (w >> 7) & 1;
    cpu->IF = (w >> 9) & 1;
    cpu->DF = (w >> 10) & 1;
    cpu->OF = (w >> 11) & 1;
}

// A carry_in of 0 makes this a plain add. OF is set when both operands differ in sign from the
// result, and s ^ a ^ b leaves the carry into each bit, so bit 4 is AF: 0x7FFF + 1 gives 0x8000
// with OF and AF set, CF clear.
uint16_t adc16(uint8_t* f, uint16_t a, uint16_t b, unsigned carry_in) {
    uint32_t s = uint32_t(a) + b + (carry_in & 1);
    uint16_t r = uint16_t(s);
    f[FLAG_CF] = s > 0xFFFF;
    f[FLAG_OF] = ((r ^ a) & (r ^ b) & 0x8000) != 0;
    f[FLAG_AF] = ((s ^ a ^ b) >> 4) & 1;
    set_zsp16(f, r);
    return r;
}

uint8_t adc8(uint8_t* f, uint8_t a, uint8_t b, unsigned carry_in) {
    uint32_t s = uint32_t(a) + b + (carry_in & 1);
    uint8_t r = uint8_t(s);
    f[FLAG_CF] = s > 0xFF;
    f[FLAG_OF] = ((r ^ a) & (r ^ b) & 0x80) != 0;
    f[FLAG_AF] = ((s ^ a ^ b) >> 4) & 1;
    set_zsp8(f, r);
    return r;
}

uint16_t sbb16(uint8_t* f, uint16_t a, uint16_t b, unsigned borrow_in) {
    uint32_t bi = borrow_in & 1;
    uint16_t r = uint16_t(a - bi - b);
    // Compared in 32 bits because b plus the borrow can reach 0x10000: 0xFFFF - 0xFFFF - 1 must
    // borrow.
    f[FLAG_CF] = uint32_t(a) < uint32_t(b) + bi;
    f[FLAG_OF] = ((a ^ b) & (a ^ r) & 0x8000) != 0;
    f[FLAG_AF] = ((r ^ a ^ b) >> 4) & 1;
    set_zsp16(f, r);
    return r;
}

uint8_t sbb8(uint8_t* f, uint8_t a, uint8_t b, unsigned borrow_in) {
    uint32_t bi = borrow_in & 1;
    uint8_t r = uint8_t(a - bi - b);
    f[FLAG_CF] = uint32_t(a) < uint32_t(b) + bi;
    f[FLAG_OF] = ((a ^ b) & (a ^ r) & 0x80) != 0;
    f[FLAG_AF] = ((r ^ a ^ b) >> 4) & 1;
    set_zsp8(f, r);
    return r;
}

uint16_t shl16(uint8_t* f, uint16_t value, unsigned count) {
    unsigned n = count & 0x1F;
    // A masked count of 0 leaves the flags untouched, so a count of 32 changes nothing.
    if (n == 0) return value;
    uint16_t r = n >= 16 ? 0 : uint16_t(value << n);
    f[FLAG_CF] = n <= 16 ? (value >> (16 - n)) & 1 : 0;
    set_zsp16(f, r);
    // Needs the new SF and CF, so it follows both: 0x4000 shifted by 1 gives SF 1, CF 0 and OF 1.
    f[FLAG_OF] = f[FLAG_SF] ^ f[FLAG_CF];
    return r;
}

uint16_t shr16(uint8_t* f, uint16_t value, unsigned count) {
    unsigned n = count & 0x1F;
    if (n == 0) return value;
    uint16_t r = n >= 16 ? 0 : uint16_t(value >> n);
    f[FLAG_CF] = n <= 16 ? (value >> (n - 1)) & 1 : 0;
    f[FLAG_OF] = n == 1 ? value >> 15 : 0;
    set_zsp16(f, r);
    return r;
}

uint8_t shr8(uint8_t* f, uint8_t value, unsigned count) {
    unsigned n = count & 0x1F;
    if (n == 0) return value;
    uint8_t r = n >= 8 ? 0 : uint8_t(value >> n);
    // CF is the last bit shifted out: a count of 8 gives bit 7, a larger one 0.
    f[FLAG_CF] = n <= 8 ? (value >> (n - 1)) & 1 : 0;
    f[FLAG_OF] = n == 1 ? value >> 7 : 0;
    set_zsp8(f, r);
    return r;
}

uint16_t sar16(uint8_t* f, uint16_t value, unsigned count) {
    unsigned n = count & 0x1F;
    if (n == 0) return value;
    int16_t sv = int16_t(value);
    // From 16 on the sign fills the whole word, and CF below is the sign bit too.
    uint16_t r = n >= 16 ? uint16_t(sv < 0 ? 0xFFFF : 0) : uint16_t(sv >> n);
    f[FLAG_CF] = n <= 15 ? (value >> (n - 1)) & 1 : value >> 15;
    f[FLAG_OF] = 0;
    set_zsp16(f, r);
    return r;
}

void div16(CpuState* cpu, uint16_t divisor, uint32_t image_addr) {
    uint32_t dividend = uint32_t(cpu->DX) << 16 | cpu->AX;
    // Relies on recomp_fault not returning, since the division follows. With divisor 1, DX = 1 and
    // AX = 0 the quotient 0x10000 does not fit.
    if (divisor == 0 || dividend / divisor > 0xFFFF) recomp_fault(cpu, 2, image_addr, "div16");
    cpu->AX = uint16_t(dividend / divisor);
    cpu->DX = uint16_t(dividend % divisor);
}

// Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 leaves AX =
// 0xFFFD (-3) and DX = 0xFFFF (-1).
void idiv16(CpuState* cpu, int16_t divisor, uint32_t image_addr) {
    int32_t dividend = int32_t(uint32_t(cpu->DX) << 16 | cpu->AX);
    if (divisor == 0) recomp_fault(cpu, 2, image_addr, "idiv16");
    int64_t q = int64_t(dividend) / divisor;  // 64 bits: -2^31 / -1 does not trap
    if (q < -32768 || q > 32767) recomp_fault(cpu, 2, image_addr, "idiv16");
    cpu->AX = uint16_t(q);
    cpu->DX = uint16_t(int64_t(dividend) % divisor);
}
