// The MPU-401 interface in UART mode at ports 330h (data) and 331h (status
// and command), through which every MIDI byte of the music system goes.
// Status bit 40h set means the interface cannot take a byte yet, bit 80h
// set that it has no byte for us. Every wait but that of the plain byte
// reader gives up after 256 status reads and carries on as if the
// interface had answered, so a missing interface never stops the game.
#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t MPU_DATA = 0x330;
constexpr uint16_t MPU_STATUS = 0x331;
constexpr uint8_t STATUS_BUSY = 0x40;     // cannot accept a byte
constexpr uint8_t STATUS_NO_DATA = 0x80;  // nothing to read
constexpr uint8_t ACK = 0xFE;
constexpr uint8_t CMD_RESET = 0xFF;
constexpr int WAIT_READS = 256;

// PUSH port / CALL FAR inp / ADD SP,2: up to 256 times for each MIDI
// byte, so written out without the argument list of call_native.
inline uint8_t read_port(CpuState* cpu, uint16_t port, uint16_t ret_ip) {
    push(cpu, port);
    call(cpu, nullptr, native::inp.seg, native::inp.off, MPU_SEG, ret_ip);
    cpu->SP = uint16_t(cpu->SP + 2);
    return lo(cpu->AX);
}

// Waits, at most 256 status reads, until the interface can take a byte.
void wait_ready(CpuState* cpu, uint16_t ret_ip, uint16_t loop_ip) {
    for (int count = 0; count < WAIT_READS; ++count) {
        if (count > 0) back_edge(cpu, image_address(MPU_SEG, loop_ip));
        if (!(read_port(cpu, MPU_STATUS, ret_ip) & STATUS_BUSY)) return;
    }
}
}  // namespace

// (): drops whatever byte waits, resets the interface and reports it
// present whatever happened.
void f_1129_0000(CpuState* cpu) {
    read_port(cpu, MPU_DATA, 0x000E);
    call_with(cpu, f_1129_0037, MPU_SEG, 0x0037, MPU_SEG, 0x001C, {CMD_RESET});
    cpu->AX = 1;
    retf(cpu);
}

// (command): writes the command once the interface is ready, then waits
// for its acknowledge, dropping any other byte that comes in meanwhile.
void f_1129_0037(CpuState* cpu) {
    const uint8_t command = lo(arg(cpu, 0));
    wait_ready(cpu, 0x0050, 0x0062);
    call_native(cpu, native::outp, MPU_SEG, 0x0074, {MPU_STATUS, command});
    uint16_t count = 0;
    for (;;) {
        uint8_t status = read_port(cpu, MPU_STATUS, 0x0086);
        while ((status & STATUS_NO_DATA) && count < 255) {
            ++count;
            back_edge(cpu, image_address(MPU_SEG, 0x00A0));
            status = read_port(cpu, MPU_STATUS, 0x0098);
        }
        if (read_port(cpu, MPU_DATA, 0x00AE) == ACK || count >= 255) break;
        back_edge(cpu, image_address(MPU_SEG, 0x00C4));
    }
    retf(cpu);
}

// (byte): sends one MIDI byte once the interface is ready, or after 256
// status reads regardless.
void f_1129_00CF(CpuState* cpu) {
    const uint8_t value = lo(arg(cpu, 0));
    wait_ready(cpu, 0x00E4, 0x00F6);
    call_native(cpu, native::outp, MPU_SEG, 0x0108, {MPU_DATA, value});
    retf(cpu);
}

// (): the next byte from the interface; waits for it without limit.
void f_1129_0116(CpuState* cpu) {
    while (read_port(cpu, MPU_STATUS, 0x0126) & STATUS_NO_DATA) back_edge(cpu, image_address(MPU_SEG, 0x0130));
    const uint8_t value = read_port(cpu, MPU_DATA, 0x013E);
    cpu->AX = value;
    retf(cpu);
}
